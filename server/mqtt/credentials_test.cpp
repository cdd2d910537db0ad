#include "server/mqtt/credentials.h"

#include <gtest/gtest.h>

namespace server::mqtt {
namespace {

TEST(Credentials, UserOnTheFirstLineAndPasswordOnTheSecondWhateverTheLineEnds)
{
    struct Case {
        const char* text;
        const char* user;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"pilot\ns3cret\n", "pilot", "s3cret"},
        {"pilot\r\ns3cret\r\n", "pilot", "s3cret"},
        {"pilot\ns3cret", "pilot", "s3cret"},
        {"pilot\n pass with spaces \n\n\n", "pilot", " pass with spaces "},
        {"pilot\n", "pilot", std::nullopt},
        {"pilot", "pilot", std::nullopt},
        {"pilot\n\n", "pilot", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CredentialsResult r = parseCredentials(c.text);
        ASSERT_TRUE(r.credentials) << r.error;
        EXPECT_EQ(r.credentials->user, c.user);
        EXPECT_EQ(r.credentials->password, c.password);
    }
}

TEST(Credentials, AFaultyFileIsNamedWithoutItsContent)
{
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "is empty; it needs the user name on line 1 and the password on line 2"},
        {"\n\n", "is empty; it needs the user name on line 1 and the password on line 2"},
        {"\ns3cret\n", "has no user name on line 1"},
        {"pilot\ns3cret\nextra\n", "has more than two lines (user name, password)"},
        {"pilot\ns3c\tret\n", "holds a control character (user name and password are one line each)"},
        {std::string("pilot\ns3c\0ret\n", 14), "holds a control character (user name and password are one line each)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const CredentialsResult r = parseCredentials(c.text);
        EXPECT_FALSE(r.credentials);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.error.find("s3c"), std::string::npos);
    }
}

TEST(Credentials, AFileOthersCanReadIsTold)
{
    EXPECT_FALSE(readableByOthers(0600));
    EXPECT_FALSE(readableByOthers(0400));
    EXPECT_TRUE(readableByOthers(0640));
    EXPECT_TRUE(readableByOthers(0604));
    EXPECT_TRUE(readableByOthers(0644));
}

}  // namespace
}  // namespace server::mqtt
