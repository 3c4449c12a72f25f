/*
 * Checks how Chat::from_feed reads a chat from an object or from an array in field order, and what
 * it reports for bad input.
 */
#include "core/records/chat.h"

#include <gtest/gtest.h>

#include "tests/records/cases.h"

namespace tolvane::records {
namespace {

using testing::Case;

TEST(RecordsChat, ReadsFeedValues) {
  // In an array null stands for an optional field left out. The length in the first array error is
  // the position of the first required field not found: title is at 5, and updatedAt at 4 may be
  // missing.
  const Case cases[] = {
      {R"({"uid":"c","seq":1,"createdAt":5,"title":"Grace","fileUid":"f","url":"https://h/f","bytes":10})",
       R"({"uid":"c","seq":1,"createdAt":5,"title":"Grace","fileUid":"f","url":"https://h/f","bytes":10})"},
      {R"({"uid":"c","seq":1,"title":"t","fileUid":"f","url":"u","bytes":1})", "missing field `createdAt`"},
      {R"({"uid":"c","seq":1,"createdAt":5,"updatedAt":6,"title":"t","fileUid":"f","url":"u"})", "missing field `bytes`"},
      {R"(["c",1,null,5,null,"t","f","u",3])", R"({"uid":"c","seq":1,"createdAt":5,"title":"t","fileUid":"f","url":"u","bytes":3})"},
      {R"(["c",1,null,5])", "invalid length 5, expected struct Chat with 9 elements"},
      {R"(["c",1,null,5,null,"t","f","u",3,4])", "invalid length 10, expected 9 elements in sequence"},
  };
  testing::check_cases(cases, testing::buffered_reader([](auto&& v) {
                         return Chat::from_feed(std::forward<decltype(v)>(v));
                       }));
  EXPECT_EQ(Chat::field_of("fileUid"), 6u);
}

}  // namespace
}  // namespace tolvane::records
