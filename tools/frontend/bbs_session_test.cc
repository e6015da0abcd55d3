/*
 * Runs a BbsSession against a BbsPeer over a socket pair and checks both the bytes the session put
 * on the wire and what it handed on. The fixture's open makes the peer, then the session, and runs
 * the loop, so the first option exchange is over before a test acts. A test then sends from either
 * end and calls settle to carry the bytes across. What arrived is read from the peer's records on
 * the BBS's side, and from got and closed on the caller's.
 */
#include "tools/frontend/bbs_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/clock.h"
#include "host/event_loop.h"
#include "tools/frontend/bbs_peer_testing.h"

namespace tarvance::frontend {
namespace {

std::string iac(uint8_t verb, uint8_t option) {
  return {static_cast<char>(telnet::kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// The value goes in as given, so a 0xFF inside it would have to be doubled beforehand.
std::string sb(uint8_t option, std::string_view value) {
  return std::string("\xFF\xFA", 2) + static_cast<char>(option) + std::string(value) +
         std::string("\xFF\xF0", 2);
}

// A session over a socket pair to a BBS that agrees to the options `agrees` names.
class SessionTest : public ::testing::Test {
 protected:
  void open(std::function<bool(uint8_t)> agrees, BbsSession::Caller caller) {
    session = std::make_unique<BbsSession>(BbsPeer::pair(loop, bbs, std::move(agrees)),
                                           std::move(caller));
    // The session's offers went out in its constructor, but replies are read only when the loop
    // runs, so handlers set here miss nothing.
    session->set_handlers([this](std::string_view b) { got += b; }, [this] { closed = true; });
    settle();
  }
  // Runs the loop until neither end has anything more to say.
  void settle() {
    for (int i = 0; i < 20; ++i) loop.run_once(loop.now_us() + 1000);
  }

  SimClock clock;
  EventLoop loop{clock};
  // Declared after the loop, so both ends are destroyed before the loop that serves them.
  std::unique_ptr<BbsPeer> bbs;
  std::unique_ptr<BbsSession> session;
  std::string got;
  bool closed = false;
};

bool binary_sga_echo(uint8_t o) {
  return o == telnet::kBinary || o == telnet::kSga || o == telnet::kEcho;
}

TEST_F(SessionTest, TheCallersNumberGoesAsTheLocationOnceTheBbsAgrees) {
  open([](uint8_t o) { return binary_sga_echo(o) || o == telnet::kSendLocation; },
       {2400, "4155550123", "JOHN SMITH"});
  EXPECT_NE(bbs->raw.find(iac(telnet::kWill, telnet::kSendLocation)), std::string::npos);
  // Exactly one: a later option change must not send the location again.
  ASSERT_EQ(bbs->subnegotiations.size(), 1u);
  EXPECT_EQ(bbs->subnegotiations[0],
            std::string(1, telnet::kSendLocation) + "4155550123 JOHN SMITH");
}

TEST_F(SessionTest, NoLocationIsOfferedWithoutCallerIdNorSentToABbsThatRefusesIt) {
  open(binary_sga_echo, {2400, "", ""});
  EXPECT_EQ(bbs->raw.find(iac(telnet::kWill, telnet::kSendLocation)), std::string::npos);
  bbs->send_raw(iac(telnet::kDo, telnet::kSendLocation));  // asked for all the same
  settle();
  EXPECT_NE(bbs->raw.find(iac(telnet::kWont, telnet::kSendLocation)), std::string::npos);

  session.reset();
  bbs.reset();
  open(binary_sga_echo, {2400, "4155550123", ""});
  EXPECT_NE(bbs->raw.find(iac(telnet::kWill, telnet::kSendLocation)), std::string::npos);
  EXPECT_TRUE(bbs->subnegotiations.empty());  // the BBS said DONT
}

TEST_F(SessionTest, TheCallersSpeedAnswersTheBbsThatAsksForIt) {
  open([](uint8_t o) { return binary_sga_echo(o) || o == telnet::kTerminalSpeed; },
       {14400, "", ""});
  // The session does not offer this option by itself, so the BBS has to ask.
  bbs->telnet().request_do(telnet::kTerminalSpeed);
  settle();
  EXPECT_NE(bbs->raw.find(iac(telnet::kWill, telnet::kTerminalSpeed)), std::string::npos);
  // SEND is the whole request: the session answers only an option byte and this one byte after it.
  bbs->send_raw(sb(telnet::kTerminalSpeed, "\x01"));
  settle();
  ASSERT_EQ(bbs->subnegotiations.size(), 1u);
  // The zero byte is IS; the braces keep it, where a plain literal would end at it.
  std::string is{static_cast<char>(telnet::kTerminalSpeed), '\0'};
  EXPECT_EQ(bbs->subnegotiations[0], is + "14400,14400");
  // Options a front end has nothing for are refused.
  bbs->send_raw(iac(telnet::kDo, 24) + iac(telnet::kDo, 31));  // terminal type, window size
  settle();
  EXPECT_NE(bbs->raw.find(iac(telnet::kWont, 24)), std::string::npos);
  EXPECT_NE(bbs->raw.find(iac(telnet::kWont, 31)), std::string::npos);
}

TEST_F(SessionTest, DataCrossesWithIacDoubledBothWays) {
  open(binary_sga_echo, {2400, "", ""});
  ASSERT_TRUE(session->connected());
  session->send(std::string("a\xFF\r\nb", 5));
  bbs->send(std::string("c\xFF\r\0d", 5));
  settle();
  EXPECT_EQ(bbs->data, std::string("a\xFF\r\nb", 5));
  EXPECT_NE(bbs->raw.find(std::string("a\xFF\xFF\r\nb", 6)), std::string::npos);
  EXPECT_EQ(got, std::string("c\xFF\r\0d", 5));  // with BINARY, the NUL is data
}

TEST_F(SessionTest, WithoutBinaryACrIsFollowedByNulAsPlainTelnetHasIt) {
  open([](uint8_t o) { return o == telnet::kEcho; }, {2400, "", ""});
  // The CR leaves as CR NUL, and the peer keeps that NUL in its data.
  session->send("hi\r");
  // Six bytes go in and five come out: the NUL after the first CR is dropped, the LF after the
  // second stays.
  bbs->send(std::string("ok\r\0\r\n", 6));
  settle();
  EXPECT_EQ(bbs->data, std::string("hi\r\0", 4));
  EXPECT_EQ(got, "ok\r\r\n");
}

TEST_F(SessionTest, TheBbsClosingIsTold) {
  open(binary_sga_echo, {2400, "", ""});
  // Destroying the peer closes its socket; the session learns of it while settle runs the loop.
  bbs.reset();
  settle();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(session->connected());
}

}  // namespace
}  // namespace tarvance::frontend
