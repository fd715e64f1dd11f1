/*
 * Checks that set_options lets a request go only when the setter it is handed accepts every safety
 * option. fake_setopt refuses chosen options with chosen codes and records the protocol
 * restrictions it accepts, through two maps shared by the whole file. Each case replaces those
 * maps before calling set_options. It then expects either success or an error text that names the
 * refused option. It also compares the recorded protocol values, which shows when the bit-mask
 * options stand in for the string ones.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <string>

#include "platform/http/curl_options.hpp"

namespace lumtra::http {
namespace {

// A stand-in for libcurl's setter that refuses the options it is told to and records the
// protocol restrictions it accepts.
std::map<CURLoption, CURLcode> refusals;
// Keyed by option and cleared before each case, so it holds only what the latest set_options call
// got through.
std::map<CURLoption, std::string> protocols_set;

// libcurl's own setter reads its variable part after the enum in the same way.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode fake_setopt(CURL*, CURLoption option, ...) {
  // A refusal returns before the variable arguments are read, so a refused protocol option leaves
  // nothing in protocols_set.
  if (auto refused = refusals.find(option); refused != refusals.end()) return refused->second;
  std::va_list args;
  va_start(args, option);
  // Only the four protocol options have their argument read. The string forms are stored as given;
  // the mask forms are a long turned into decimal text, so they compare with `mask`.
  if (option == CURLOPT_PROTOCOLS_STR || option == CURLOPT_REDIR_PROTOCOLS_STR) {
    protocols_set[option] = va_arg(args, const char*);
  } else if (option == CURLOPT_PROTOCOLS || option == CURLOPT_REDIR_PROTOCOLS) {
    protocols_set[option] = std::to_string(va_arg(args, long));
  }
  va_end(args);
  return CURLE_OK;
}

TEST(CurlOptions, ARequestIsNotSentWithoutItsSafetyOptions) {
  char error_text[CURL_ERROR_SIZE];
  const Transfer transfer{
      .url = "http://127.0.0.1/",
      .error_text = error_text,
      .on_header = nullptr,
      .on_body = nullptr,
      .callback_data = nullptr,
      .on_progress = [](void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; },
      .user_agent = "agent",
      .connect_timeout_ms = 1000,
      .timeout_ms = 1000};
  // Decimal text of the HTTP and HTTPS bits together, the form in which fake_setopt records a long
  // mask.
  const std::string mask = std::to_string(CURLPROTO_HTTP | CURLPROTO_HTTPS);
  struct Case {
    std::map<CURLoption, CURLcode> refused;
    const char* error_part;  // none: the request may go
    // Values expected in protocols_set afterwards; options not listed here are not checked.
    std::map<CURLoption, std::string> protocols;
  };
  // Only an unknown string option falls back to the mask. A bad argument on CURLOPT_PROTOCOLS_STR
  // fails the request outright. The REDIR case still expects PROTOCOLS_STR recorded, which shows
  // the plain protocol restriction is set before the redirect one.
  const Case cases[] = {
      {{},
       nullptr,
       {{CURLOPT_PROTOCOLS_STR, "http,https"}, {CURLOPT_REDIR_PROTOCOLS_STR, "http,https"}}},
      // A libcurl older than 7.85 knows only the bit mask.
      {{{CURLOPT_PROTOCOLS_STR, CURLE_UNKNOWN_OPTION},
        {CURLOPT_REDIR_PROTOCOLS_STR, CURLE_UNKNOWN_OPTION}},
       nullptr,
       {{CURLOPT_PROTOCOLS, mask}, {CURLOPT_REDIR_PROTOCOLS, mask}}},
      {{{CURLOPT_PROTOCOLS_STR, CURLE_UNKNOWN_OPTION}, {CURLOPT_PROTOCOLS, CURLE_UNKNOWN_OPTION}},
       "CURLOPT_PROTOCOLS (libcurl error 48)",
       {}},
      {{{CURLOPT_PROTOCOLS_STR, CURLE_BAD_FUNCTION_ARGUMENT}}, "CURLOPT_PROTOCOLS (", {}},
      {{{CURLOPT_REDIR_PROTOCOLS_STR, CURLE_UNKNOWN_OPTION},
        {CURLOPT_REDIR_PROTOCOLS, CURLE_UNKNOWN_OPTION}},
       "CURLOPT_REDIR_PROTOCOLS (",
       {{CURLOPT_PROTOCOLS_STR, "http,https"}}},
      {{{CURLOPT_SSL_VERIFYPEER, CURLE_UNKNOWN_OPTION}}, "CURLOPT_SSL_VERIFYPEER", {}},
      {{{CURLOPT_SSL_VERIFYHOST, CURLE_NOT_BUILT_IN}}, "CURLOPT_SSL_VERIFYHOST", {}},
      {{{CURLOPT_FOLLOWLOCATION, CURLE_UNKNOWN_OPTION}}, "CURLOPT_FOLLOWLOCATION", {}},
      {{{CURLOPT_CONNECTTIMEOUT_MS, CURLE_UNKNOWN_OPTION}}, "CURLOPT_CONNECTTIMEOUT_MS", {}},
      {{{CURLOPT_TIMEOUT_MS, CURLE_UNKNOWN_OPTION}}, "CURLOPT_TIMEOUT_MS", {}},
      // Without its progress calls a request has no speed floor.
      {{{CURLOPT_NOPROGRESS, CURLE_UNKNOWN_OPTION}}, "CURLOPT_NOPROGRESS", {}},
      {{{CURLOPT_URL, CURLE_OUT_OF_MEMORY}}, "CURLOPT_URL", {}},
  };
  for (const auto& c : cases) {
    // Copied whole, so refusals from an earlier case never carry into this one.
    refusals = c.refused;
    protocols_set.clear();
    // The handle is null because fake_setopt never reads it.
    const auto set = set_options(fake_setopt, nullptr, transfer);
    if (c.error_part) {
      ASSERT_FALSE(set) << c.error_part;
      EXPECT_NE(set.error().find(c.error_part), std::string::npos) << set.error();
    } else {
      EXPECT_TRUE(set) << set.error();
    }
    // Runs for failing cases too, checking what was already accepted before the refusal.
    for (const auto& [option, value] : c.protocols) {
      EXPECT_EQ(protocols_set[option], value) << (c.error_part ? c.error_part : "accepted");
    }
  }
}

}  // namespace
}  // namespace lumtra::http
