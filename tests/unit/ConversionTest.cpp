// SPDX-License-Identifier: MIT
#include "platform/host/Conversion.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using host::ConversionError;
using host::Variant;

TEST(StandardConversion, TextToLong) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const Case accepted[] = {
      {"40", 40},
      {"  40\t", 40},
      {"+7", 7},
      {"-5", -5},
      {"0", 0},
      {"007", 7},
      {"12.5", 12},
      {"13.5", 14},
      {"-2.5", -2},
      {"-0.5", 0},
      {"2.51", 3},
      {"2.5000001", 3},
      {"2.50000", 2},
      {".5", 0},
      {"1.", 1},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"0x00FFFF", 0xFFFF},
      {"&H00FFFF", 0xFFFF},
      {"&hc0c0", 0xC0C0},
      {"0x80000005", std::int32_t(0x80000005u)},
      {"0xFFFFFFFF", -1},
  };
  for (const Case& k : accepted)
    EXPECT_EQ(host::toLong(Variant(k.text), "RefreshSpeed"), k.expected) << k.text;

  const char* refused[] = {"",           "  ",          "abc", "12abc", "1e3",
                           "2147483648", "-2147483649", "1 2", "--1",   ".",
                           "0x",         "0x100000000", "&H",  "0xG1",  "99999999999"};
  for (const char* text : refused) {
    try {
      host::toLong(Variant(text), "RefreshSpeed");
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const ConversionError& e) {
      // The message names the text and the property.
      EXPECT_NE(std::string(e.what()).find("\"" + std::string(text) + "\""), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("RefreshSpeed"), std::string::npos) << e.what();
    }
  }
}

TEST(StandardConversion, OtherKindsToLong) {
  EXPECT_EQ(host::toLong(Variant::boolean(host::True), "x"), -1);
  EXPECT_EQ(host::toLong(Variant::boolean(host::False), "x"), 0);
  EXPECT_EQ(host::toLong(Variant(2.5), "x"), 2);
  EXPECT_EQ(host::toLong(Variant(3.5), "x"), 4);
  EXPECT_EQ(host::toLong(Variant(-7.49), "x"), -7);
  EXPECT_THROW(host::toLong(Variant(3e9), "x"), ConversionError);
  EXPECT_THROW(host::toLong(Variant(std::numeric_limits<double>::quiet_NaN()), "x"),
               ConversionError);
  EXPECT_THROW(host::toLong(Variant(), "x"), ConversionError);
  EXPECT_THROW(host::toLong(Variant(host::makeEmptyPicture()), "x"), ConversionError);
}

TEST(StandardConversion, ToBoolean) {
  struct Case {
    Variant value;
    host::Boolean expected;
  };
  const Case cases[] = {
      {Variant("True"), host::True},
      {Variant("false"), host::False},
      {Variant(" TRUE "), host::True},
      {Variant("0"), host::False},
      {Variant("-1"), host::True},
      {Variant("5"), host::True},
      {Variant(std::int32_t{0}), host::False},
      {Variant(std::int32_t{1}), host::True},
      {Variant(0.4), host::True},  // not rounded first
      {Variant(-0.4), host::True},
      {Variant(0.0), host::False},
      {Variant(1e12), host::True},
      {Variant("0.4"), host::True},
      {Variant(" 0.00 "), host::False},
      {Variant("0x0"), host::False},
      {Variant::boolean(host::True), host::True},
  };
  for (const Case& k : cases)
    EXPECT_EQ(host::toBool(k.value, "Enabled"), k.expected) << host::describeValue(k.value);
  for (const char* text : {"", "yes", "Tru"})
    EXPECT_THROW(host::toBool(Variant(text), "Enabled"), ConversionError) << text;
}

TEST(StandardConversion, Pictures) {
  host::PictureRef empty = host::makeEmptyPicture();
  EXPECT_EQ(host::toPicture(Variant(empty), "Picture"), empty);
  EXPECT_EQ(host::toPicture(Variant(), "Picture"), nullptr);
  EXPECT_THROW(host::toPicture(Variant("photo.png"), "Picture"), ConversionError);
}

}  // namespace
