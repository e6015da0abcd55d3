#!/usr/bin/env bash
# The front end's systemd unit as shipped: systemd's own checks take it (with ExecStart pointing
# at the built program, as the installed one would be there), the sandbox it promises is in it,
# and systemd-analyze rates its exposure at 2.0 or less (on systemd's scale of 0 to 10).
#
#   tests/systemd_unit_test.sh UNIT PROGRAM WORK_DIR
set -euo pipefail
unit=$1 program=$2 work=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
mkdir -p "$work"
copy="$work/tarvance-frontend.service"
sed "s|/usr/bin/tarvance-frontend|$program|" "$unit" >"$copy"
systemd-analyze verify --man=no "$copy" || fail "systemd-analyze verify"
# Each a line of the unit, as a regular expression.
for setting in 'DynamicUser=yes' 'SupplementaryGroups=dialout .+' 'NoNewPrivileges=yes' \
               'ProtectSystem=strict' 'ReadWritePaths=/run/lock' 'ProtectHome=yes' \
               'PrivateTmp=yes' 'DeviceAllow=/dev/ttyS0 rw' 'CapabilityBoundingSet=' \
               'SystemCallFilter=@system-service' 'RuntimeDirectory=tarvance' 'RestartSec=[0-9]+' \
               'StartLimitIntervalSec=[0-9]+' 'StartLimitBurst=[0-9]+' '#IPAddressDeny=any'; do
  grep -Eq "^${setting}\$" "$copy" || fail "the unit has no line $setting"
done
report=$(systemd-analyze security --offline=yes --threshold=20 "$copy" 2>&1) ||
  { echo "$report" >&2; fail "the unit's exposure is above 2.0"; }
echo "$report" | tail -1
