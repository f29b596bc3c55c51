/*
 * Checks the conversions between URL text and the parts of an address, in both directions, and the
 * service built from a URL. Most tests walk a table with non-fatal checks and print the row's URL,
 * so one failing row neither hides the others nor needs a debugger to find. Expected addresses are
 * compared whole, which also catches a part that should have stayed untouched.
 */
#include "service/address_text.h"

#include <gtest/gtest.h>

namespace kdms {
namespace {

DomainAddress address(std::string scheme, std::string host, int32_t port, std::string path) {
  DomainAddress a;
  a.scheme = std::move(scheme);
  a.host = std::move(host);
  a.port = port;
  a.path = std::move(path);
  return a;
}

struct ComposeCase {
  DomainAddress address;
  std::string url;
};

// A port is left out when it is zero, negative or the default of the scheme as spelled: 443
// vanishes after "https" but stays after "http" and after "HTTPS". An empty scheme drops the "://"
// as well and has no default port.
TEST(ComposeUrl, WritesOnlyPortsThatDifferFromTheExactSchemesDefault) {
  const ComposeCase cases[] = {
      {DomainAddress(), ""},
      {address("https", "h.test", 0, ""), "https://h.test"},
      {address("https", "h.test", 443, "/p"), "https://h.test/p"},
      {address("https", "h.test", 8443, "/p"), "https://h.test:8443/p"},
      {address("http", "h.test", 80, ""), "http://h.test"},
      {address("http", "h.test", 443, ""), "http://h.test:443"},
      {address("HTTPS", "h.test", 443, ""), "HTTPS://h.test:443"},
      {address("wss", "h.test", 443, ""), "wss://h.test:443"},
      {address("", "h.test", 443, ""), "h.test:443"},
      {address("", "h.test", 80, ""), "h.test:80"},
      {address("https", "h.test", -5, ""), "https://h.test"},
      {address("https", "", 0, "/p"), "https:///p"},
      // The path is appended as stored: no "/" is inserted.
      {address("https", "h.test", 0, "p"), "https://h.testp"},
  };
  for (const ComposeCase& c : cases) EXPECT_EQ(composeUrl(c.address), c.url) << c.url;
}

TEST(ExtractHost, CutsAfterSchemeThenAtSlashThenAtColon) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h.test:8443/p/q", "h.test"},
      {"https://h.test", "h.test"},
      {"h.test", "h.test"},
      {"h.test:80/x", "h.test"},
      {"https:///p", ""},
      {"", ""},
      {"a://b://c", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(extractHost(c.first), c.second) << c.first;
}

struct SplitCase {
  std::string url;
  // The expected return value. False with an empty host still comes with the scheme, port and path
  // written.
  bool found;
  DomainAddress parts;  // expected; path starts as "KEEP"
};

TEST(SplitUrl, SplitsAtSeparatorsOnly) {
  const SplitCase cases[] = {
      {"https://h.test:8443/p/q?x=1", true, address("https", "h.test", 8443, "/p/q")},
      {"https://h.test", true, address("https", "h.test", 0, "KEEP")},
      {"https://h.test?x=1", true, address("https", "h.test", 0, "")},
      {"http://h.test:abc/p", true, address("http", "h.test", 0, "/p")},
      {"http://h.test:8080x/p", true, address("http", "h.test", 8080, "/p")},
      {"http://h.test:99999999999/p", true, address("http", "h.test", 0, "/p")},
      {"://h.test/p", true, address("", "h.test", 0, "/p")},
      {"https://user@h.test/p#frag", true, address("https", "user@h.test", 0, "/p#frag")},
      {"https://[::1]:8443/", true, address("https", "[", 0, "/")},
      {"https://:8443/p", false, address("https", "", 8443, "/p")},
      {"https:///p", false, address("https", "", 0, "/p")},
  };
  for (const SplitCase& c : cases) {
    // The starting values are markers: scheme, host and port must be overwritten in each row,
    // while "KEEP" survives only if the URL ends right after the host. A query alone already
    // clears the path. Port text is read up to the first non-digit, so "8080x" gives 8080; "abc"
    // and the overflowing 99999999999 give 0.
    DomainAddress got = address("?", "?", 7, "KEEP");
    EXPECT_EQ(splitUrl(c.url, got.scheme, got.host, got.port, got.path), c.found) << c.url;
    EXPECT_EQ(got, c.parts) << c.url;
  }
}

// The missing "://" is noticed before any output is written, so a caller's earlier values survive
// this failure, unlike the one for an empty host.
TEST(SplitUrl, WithoutSchemeSeparatorWritesNothing) {
  DomainAddress got = address("s", "h", 7, "p");
  EXPECT_FALSE(splitUrl("h.test:80/p", got.scheme, got.host, got.port, got.path));
  EXPECT_EQ(got, address("s", "h", 7, "p"));
}

TEST(MakeServiceFromUrl, BuildsOneDefaultServingOrNothing) {
  // An empty scheme is accepted as long as the separator and a host are there.
  DomainService service = makeServiceFromUrl("account", "://h.test:8443/a");
  EXPECT_EQ(service.name, "account");
  ASSERT_EQ(service.servings.size(), 1u);
  EXPECT_EQ(service.servings.at("DEFAULT"), address("", "h.test", 8443, "/a"));

  // Three separate reasons for an empty service: no name, no host (only a port), and no "://" in
  // the URL.
  EXPECT_TRUE(makeServiceFromUrl("", "https://h.test").empty());
  EXPECT_TRUE(makeServiceFromUrl("account", "https://:1/a").empty());
  EXPECT_TRUE(makeServiceFromUrl("account", "h.test").empty());
}

}  // namespace
}  // namespace kdms
