/*
 * Checks that a chat message survives the trip to JSON and back, and that bad input is refused
 * with an exact message and column. A single message may come as an object or as a role-and-text
 * pair, yet it is written back as an object with the role first. A conversation is an array of
 * such messages.
 */
#include "core/chat/message.h"
#include "core/json_tree.h"

#include <gtest/gtest.h>

namespace tolvane::chat {
namespace {

TEST(ChatMessage, ReadsObjectsAndPairs) {
  struct {
    std::string_view input;
    std::string_view want;  // the message written back, or the error
  } cases[] = {
      {R"({"text":"Hi","role":"user","at":1})", R"({"role":"user","text":"Hi"})"},
      {R"(["assistant","**Grace**"])", R"({"role":"assistant","text":"**Grace**"})"},
      {R"({"text":"x"})", "missing field `role` at line 1 column 12"},
      {R"({"role":"user","role":"user","text":""})", "duplicate field `role` at line 1 column 21"},
      {R"({"role":"system","text":""})", "unknown variant `system`, expected `user` or `assistant` at line 1 column 16"},
      {R"(["user"])", "invalid length 1, expected struct Message with 2 elements at line 1 column 8"},
      {R"(["user","a","b"])", "trailing characters at line 1 column 15"},
  };
  for (const auto& c : cases) {
    auto m = Message::from_json(c.input);
    // One column of the table serves both outcomes. Error columns count from 1: in
    // {"role":"user","role" the closing quote of the second key is character 21, where the
    // duplicate is reported.
    EXPECT_EQ(m ? m->to_json() : m.error().full(), c.want) << c.input;
  }
  auto v = json::parse(R"({"role":"assistant","text":"t"})").value();
  EXPECT_EQ(Message::from_value(v).value(), (Message{Role::Assistant, "t"}));
}

TEST(ChatMessage, ConversationsRoundTrip) {
  std::vector<Message> messages = {{Role::User, "What is grace?"}, {Role::Assistant, "Line one\nline \"two\""}};
  std::string text = messages_to_json(messages);
  EXPECT_EQ(text, R"([{"role":"user","text":"What is grace?"},{"role":"assistant","text":"Line one\nline \"two\""}])");
  EXPECT_EQ(messages_from_json(text).value(), messages);
  EXPECT_EQ(messages_from_json(text + " \n").value(), messages);
  EXPECT_EQ(messages_from_json("[]").value(), std::vector<Message>{});
  // The extra bracket sits just past the conversation, hence the size plus one. The trailing space
  // and newline above are accepted.
  EXPECT_EQ(messages_from_json(text + "]").error().full(),
            fmt::format("trailing characters at line 1 column {}", text.size() + 1));
  EXPECT_EQ(messages_from_json("{}").error().full(), "invalid type: map, expected a sequence at line 1 column 2");
  EXPECT_FALSE(messages_from_json(R"([{"role":"user","text":"a"})"));
  EXPECT_EQ(json::dump(messages[1].to_value()), messages[1].to_json());
}

}  // namespace
}  // namespace tolvane::chat
