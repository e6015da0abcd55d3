// Implementation details: the file is read through the text-file layer, as MESSAGES.TXT is, so
// its name is found in any letter case and a symlink is followed only as the door follows
// one. A name given in the file replaces the whole of its default (its lines in the order the
// file gives them); a line that names no text is reported and skipped, and the defaults stand
// for it, since a visit should not stop over a wording.

#include "phone/code_texts.h"

#include <algorithm>
#include <cctype>

#include "files/text_file.h"
#include "pc/dos.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

// The caller reads these through the door's console, after the door's indent.
const std::vector<CodeTextDefault>& defaults() {
  static const std::vector<CodeTextDefault> kDefaults = {
      // The explanation, in place of the lines that speak of a callback and a modem.
      {"Explain",
       {"TARVANCE, the callback verifier, is designed to allow a new user to",
        "become quickly validated via telephone.  You are not on a modem line,",
        "so instead of calling you back, TARVANCE will send a one-time code to",
        "the Number you entered during your logon process.  Type the code here",
        "and you will become a validated user, with increased privileges."}},
      {"ExplainPhone",
       {"Have that phone with you: the code is good for 10 minutes, and you",
        "have 5 minutes to type it once it is sent."}},
      // The offer of one way, and the list when there are several.
      {"OfferSms", {"a text message to %n"}},
      {"Offer", {"TARVANCE will send your code by %n."}},
      {"Choose", {"How should TARVANCE send your code:"}},
      {"ChoosePrompt", {"Enter your choice, or Q to quit: "}},
      {"Sending", {"Sending your code now...  Please wait."}},
      {"Sent", {"Your code is on its way.  Type it here when it arrives."}},
      {"MayBeLate",
       {"Your code is on its way; it may take a minute or two.  Type it here", "when it arrives."}},
      {"NotSent", {"Sorry, TARVANCE could not send your code.  Please try again later."}},
      {"Prompt", {"Enter your code: "}},
      {"Correct", {"   CORRECT!!   Validation in process."}},
      {"Wrong1", {"   INCORRECT!!  Please enter the code again."}},
      {"Wrong2", {"   Still INCORRECT!!  ONE more chance!!"}},
      {"Wrong3", {"   INCORRECT Again!!", "", "Too many errors.  Goodbye."}},
      {"TimeUp", {"The time to type your code has run out.  Returning to BBS..."}},
      // The refusals of the limits, one line each.
      {"RefusedRecent",
       {"A code was sent to this number less than 10 minutes ago.  Please"
        " try again later."}},
      {"RefusedNumber",
       {"This number has had all the codes it may have today.  Please try"
        " again tomorrow."}},
      {"RefusedUser",
       {"You have had all the codes you may have today.  Please try again"
        " tomorrow."}},
      {"RefusedBbs",
       {"The BBS has sent all the codes it may send today.  Please try again"
        " tomorrow."}},
      {"RefusedWrong", {"Too many wrong codes were typed today.  Please try again tomorrow."}},
      {"RefusedForm",
       {"TARVANCE cannot send a code to this number; it must read like"
        " 415-555-0123."}},
      // What the phone receives.
      {"SmsMessage",
       {"%b: your code is %c. It is good for 10 minutes. If you did not ask"
        " for it, ignore this message."}},
      // The spoken call: the offer, what the caller reads while the door calls, and what the
      // phone hears (%c where the code is said, digit by digit; without %c the words are
      // followed by the code twice).
      {"OfferVoice", {"a call to %n that speaks the code"}},
      {"Calling", {"TARVANCE is calling %n now.  Answer, and press 1 to hear your code."}},
      {"VoicePrompt", {"This is %b. Press 1 to hear your code."}},
      {"VoiceWords", {"Your code is %c. Once more: %c. Goodbye."}},
      {"VoiceHeard", {"The call is over.  Type the code you heard."}},
      {"VoiceUnconfirmed",
       {"The call ended before the modem had played all of it.  If you heard"
        " your code, type it."}},
  };
  return kDefaults;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const CodeTextDefault> code_text_defaults() { return defaults(); }

CodeTexts::CodeTexts() {
  for (const CodeTextDefault& d : defaults()) {
    std::vector<Text> lines;
    for (std::string_view l : d.lines) lines.emplace_back(l);
    texts_.emplace_back(d.name, std::move(lines));
  }
}

const std::vector<Text>& CodeTexts::lines(std::string_view name) const {
  for (const auto& [n, lines] : texts_) {
    if (n == name) return lines;
  }
  static const std::vector<Text> kNone;
  return kNone;
}

const Text& CodeTexts::line(std::string_view name) const {
  static const Text kEmpty{};
  const std::vector<Text>& l = lines(name);
  return l.empty() ? kEmpty : l.front();
}

Text CodeTexts::filled(std::string_view name, std::string_view number, std::string_view bbs,
                       std::string_view code) const {
  return fill_placeholders(line(name), number, bbs, code);
}

void CodeTexts::read(Visit& v, std::vector<Text>& problems) {
  const Text path = v.data_dir + kCodeTextsFileName;
  TextFile f;
  text_assign(v, f, path);
  text_reset(v, f, Io::kTested);
  if (io_result(v) != 0) return;
  path_ = path;
  std::vector<std::string_view> replaced;
  int number = 0;
  while (!text_eof(v, f)) {
    ++number;
    const Text raw = text_read(v, f, Text::kMaxLength);
    text_read_line_end(v, f);
    const std::string_view line = trimmed(raw.view());
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    auto problem = [&](const Text& what) {
      problems.push_back(kCodeTextsFileName + ", line " + number_to_text(number) + ": " + what);
    };
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      problem("not a text: write NAME = text");
      continue;
    }
    const std::string_view name = trimmed(line.substr(0, equals));
    auto it = std::find_if(texts_.begin(), texts_.end(),
                           [&](const auto& t) { return same_ignoring_case(t.first, name); });
    if (it == texts_.end()) {
      problem("no text is called \"" + Text(name) + "\"");
      continue;
    }
    if (std::find(replaced.begin(), replaced.end(), it->first) == replaced.end()) {
      replaced.push_back(it->first);
      it->second.clear();
    }
    it->second.emplace_back(trimmed(line.substr(equals + 1)));
  }
  text_close(v, f);
}

Text fill_placeholders(const Text& line, std::string_view number, std::string_view bbs,
                       std::string_view code) {
  Text out;
  const std::string_view s = line.view();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%' || i + 1 == s.size()) {
      out += static_cast<uint8_t>(s[i]);
      continue;
    }
    switch (s[++i]) {
      case 'n': out += Text(number); break;
      case 'b': out += Text(bbs); break;
      case 'c': out += Text(code); break;
      case '%': out += static_cast<uint8_t>('%'); break;
      default:
        out += static_cast<uint8_t>('%');
        out += static_cast<uint8_t>(s[i]);
        break;
    }
  }
  return out;
}

}  // namespace tarvance
