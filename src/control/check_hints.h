#pragma once
// The installation check's "did you mean": for a setting that cannot work, the setting the
// sysop most probably meant, from the misspellings sysops make (a device without /dev/, a DOS
// port name, a URL with one slash, a note after the value, an option written KEY:VALUE). Each
// gives nothing when no guess is sure enough; a wrong guess would send the sysop the wrong way.

#include <string>
#include <string_view>
#include <vector>

namespace tarvance {

/// The line meant by `name`, a port's line setting that does not work: ttyS0 or dev/ttyS0 for
/// /dev/ttyS0, COM1 for /dev/ttyS0, COM1=/dev/ttyS0 or TARVANCE_COM1=... for its value,
/// rfc2217:/host:1 and RFC2217://host:1 for rfc2217://host:1, telnet:// and tcp:// for
/// rfc2217://, unix:PATH for rfc2217+unix:PATH, a lending socket's bare path, HOST:PORT for
/// rfc2217://HOST:PORT, and a value followed by a note ("/dev/ttyS0  # modem").
std::string line_meant(std::string_view name);

/// The option meant by `parameter`, a parameter of the door's command line that it refuses
/// (SL:20, SL20, -SL=20, /sl=20, and SL followed by the parameters "=" and "20", which `after`
/// holds); for a COM port's line given as an option (COM1=/dev/ttyS0, TARVANCE_COM1=...), the
/// environment variable that sets it.
std::string option_meant(std::string_view parameter, const std::vector<std::string>& after);

/// The setting meant by `line`, a line of the settings file that is no setting: KEY VALUE or
/// KEY: VALUE without "=", a key with a blank in it (COM 1) or TARVANCE_ before it, "node 12
/// COM1 = ..." without the colon, and a value of the wrong kind (a line as line_meant gives
/// it, LD = ON for LD = Y, SL = 20 # note for SL = 20).
std::string setting_meant(std::string_view line);

}  // namespace tarvance
