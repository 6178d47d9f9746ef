#include "platform/opener/fake_desktop_opener.h"

#include <gtest/gtest.h>

namespace {

TEST(WebAddress, OnlyWebAndMailAddressesPass) {
  struct Case {
    const char* text;
    const char* opened;  // nullptr: refused
  } cases[] = {
      {"https://example.com/a?b=c", "https://example.com/a?b=c"},
      {"http://example.com", "http://example.com"},
      {"HTTP://Example.com/x", "http://example.com/x"},
      {"  https://example.com  ", "https://example.com"},
      {"www.example.com", "http://www.example.com"},
      {"mailto:teacher@example.com", "mailto:teacher@example.com"},
      {"mailto:", nullptr},
      {"file:///etc/passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.com/x", nullptr},
      {"smb://server/share", nullptr},
      {"http://", nullptr},
      {"", nullptr},
      {"   ", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QUrl> url = platform::webAddress(QString::fromUtf8(c.text));
    if (c.opened) {
      ASSERT_TRUE(url.has_value()) << c.text;
      EXPECT_EQ(url->toString(), QString::fromUtf8(c.opened)) << c.text;
    } else {
      EXPECT_FALSE(url.has_value()) << c.text << " -> " << qPrintable(url->toString());
    }
  }
}

TEST(WebAddress, OpenHandsOnlyAcceptedAddressesToTheOpener) {
  platform::FakeDesktopOpener fake;
  EXPECT_TRUE(platform::openWebAddress("https://example.com"));
  EXPECT_FALSE(platform::openWebAddress("file:///tmp/x.sh"));
  ASSERT_EQ(fake.opened.size(), 1);
  EXPECT_EQ(fake.opened[0], QUrl("https://example.com"));
  fake.succeed = false;
  EXPECT_FALSE(platform::openWebAddress("https://example.com"));
}

TEST(DesktopOpener, FakeInstallsAndRestores) {
  platform::DesktopOpener* real = &platform::desktopOpener();
  {
    platform::FakeDesktopOpener outer;
    {
      platform::FakeDesktopOpener inner;
      EXPECT_EQ(&platform::desktopOpener(), &inner);
    }
    EXPECT_EQ(&platform::desktopOpener(), &outer);
  }
  EXPECT_EQ(&platform::desktopOpener(), real);
}

}  // namespace
