#include <gtest/gtest.h>

#include "chat/chat_request.hpp"
#include "chat/http/http_target.hpp"

namespace vb::chat {
namespace {

TEST(ChatRequest, EndpointDropsEveryTrailingSlashOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:11434", "http://127.0.0.1:11434/api/chat"},
      {"http://127.0.0.1:11434///", "http://127.0.0.1:11434/api/chat"},
      {"http://host/base/", "http://host/base/api/chat"},
      {"http://host/ ", "http://host/ /api/chat"},
      {"", "/api/chat"},
      {"///", "/api/chat"},
      {"HTTP://LOCALHOST:11434/", "HTTP://LOCALHOST:11434/api/chat"},
  };
  for (const auto& [url, endpoint] : cases) EXPECT_EQ(chat_endpoint(url), endpoint) << url;
}

TEST(ChatRequest, BodyIsCompactWithKeysInByteOrderAndStreamAlwaysTrue) {
  ChatRequestBody body;
  body.model = "llama3:8b";
  body.messages = {{"system", "Tu es \"utile\"\\"}, {"any role", "a\nb\tc\x01\x1f/\x7F\xC3\xA9"}};
  EXPECT_EQ(chat_request_body_text(body),
            "{\"messages\":[{\"content\":\"Tu es \\\"utile\\\"\\\\\",\"role\":\"system\"},"
            "{\"content\":\"a\\nb\\tc\\u0001\\u001f/\x7F\xC3\xA9\",\"role\":\"any role\"}],"
            "\"model\":\"llama3:8b\",\"stream\":true}");
  EXPECT_EQ(chat_request_body_text(ChatRequestBody{}),
            R"({"messages":[],"model":"","stream":true})");
}

TEST(ChatRequest, TargetsAreParsedByTheUrlStandard) {
  struct Case {
    std::string target;
    std::optional<std::string> error;  // the error text, when the target is refused
    std::string url;
    std::string wire_url;
    std::optional<std::string> authorization;
  };
  const Case cases[] = {
      {"http://127.0.0.1:11434/api/chat",
       {},
       "http://127.0.0.1:11434/api/chat",
       "http://127.0.0.1:11434/api/chat",
       {}},
      {"HTTP://LOCALHOST:11434/api/chat",
       {},
       "http://localhost:11434/api/chat",
       "http://localhost:11434/api/chat",
       {}},
      {"http://localhost:80/api/chat",
       {},
       "http://localhost/api/chat",
       "http://localhost/api/chat",
       {}},
      {"https://host/x/api/chat#top",
       {},
       "https://host/x/api/chat#top",
       "https://host/x/api/chat",
       {}},
      {"http://user:p%40ss@host/api/chat",
       {},
       "http://host/api/chat",
       "http://host/api/chat",
       "Basic dXNlcjpwQHNz"},
      {"http://user@host/api/chat",
       {},
       "http://host/api/chat",
       "http://host/api/chat",
       "Basic dXNlcjo="},
      {"http://:pw@host/api/chat",
       {},
       "http://host/api/chat",
       "http://host/api/chat",
       "Basic OnB3"},
      {"http://u:%FF@host/api/chat",
       {},
       "http://host/api/chat",
       "http://host/api/chat",
       "Basic dTo="},
      // A user name that is no UTF-8 once decoded stays where it is and sends nothing.
      {"http://%FF:pw@host/api/chat",
       {},
       "http://%FF:pw@host/api/chat",
       "http://host/api/chat",
       {}},
      {"localhost:11434/api/chat", "builder error for url (localhost:11434/api/chat)", "", "", {}},
      {"127.0.0.1:11434/api/chat", "builder error", "", "", {}},
      {"/api/chat", "builder error", "", "", {}},
      {"ftp://host/api/chat", "builder error for url (ftp://host/api/chat)", "", "", {}},
      {"FILE:///api/chat", "builder error for url (file:///api/chat)", "", "", {}},
  };
  for (const auto& c : cases) {
    auto target = http_target_parse(c.target);
    if (c.error) {
      ASSERT_FALSE(target) << c.target;
      EXPECT_EQ(http_error_text(target.error()), *c.error);
      EXPECT_EQ(target.error().kind, HttpError::Kind::builder);
      continue;
    }
    ASSERT_TRUE(target) << c.target;
    EXPECT_EQ(target->url, c.url);
    EXPECT_EQ(target->wire_url, c.wire_url);
    EXPECT_EQ(target->authorization, c.authorization) << c.target;
  }
}

TEST(ChatRequest, Base64OfRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE", "//4="},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(in), out);
}

TEST(ChatRequest, ConnectionFailureTextKeepsTheEndpointAsBuilt) {
  const std::string endpoint = chat_endpoint("HTTP://LOCALHOST:1/");
  EXPECT_EQ(
      connection_failure_text(endpoint, {HttpError::Kind::request, "http://localhost:1/api/chat"}),
      "Connexion \xC3\xA0 Ollama impossible (HTTP://LOCALHOST:1/api/chat) : "
      "error sending request for url (http://localhost:1/api/chat)");
  EXPECT_EQ(connection_failure_text("/api/chat", {HttpError::Kind::builder, std::nullopt}),
            "Connexion \xC3\xA0 Ollama impossible (/api/chat) : builder error");
  EXPECT_EQ(http_error_text({HttpError::Kind::redirect, "http://h/api/chat"}),
            "error following redirect for url (http://h/api/chat)");
  EXPECT_EQ(http_error_text({HttpError::Kind::body, std::nullopt}), "error decoding response body");
}

}  // namespace
}  // namespace vb::chat
