/*
 * Signs in for a command: it collects the e-mail and the password, runs the shared sign-in step
 * and turns its flag and messages into a plain return or a Failure. The e-mail is checked first,
 * so a command without one never prompts for a password.
 */
#include "app/cli/cloud_sign_in.h"

#include "platform/console.h"
#include "platform/private_file.h"

#include <fstream>

namespace ovrel::cli {

namespace {

std::string password_from(const Invocation& invocation) {
    if (const auto file = invocation.value("--password-file")) {
        // As ssh refuses a private key that others may read: the password in
        // it is no longer the installer's alone.
        if (platform::others_may_read(*file)) {
            throw Failure{ExitStatus::usage,
                          {"The password file " + *file +
                           " may be read by other users; make it yours alone: chmod 600 " + *file + "\n"}};
        }
        std::ifstream in(*file, std::ios::binary);
        std::string line;
        // An empty file fails here, but a file whose first line is blank gives an empty password.
        if (!in || !std::getline(in, line)) {
            throw Failure{ExitStatus::file, {"Cannot read the password file " + *file + "\n"}};
        }
        // Binary mode keeps the carriage return of a CRLF file, which would otherwise become the
        // password's last character.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    if (const auto typed = platform::read_secret_line("Password: ")) return *typed;
    throw Failure{ExitStatus::usage,
                  {"No terminal to ask for the password on: give --password-file F (readable by you only).\n"}};
}

}  // namespace

void sign_in(CloudAccount& account, const Invocation& invocation) {
    const auto email = invocation.value("--email");
    if (!email || email->empty()) throw Failure{ExitStatus::usage, {"--email E is needed to sign in\n"}};
    const std::string password = password_from(invocation);
    std::vector<std::string> messages;
    const std::optional<bool> logged_in =
        sign_in_step(account.sign_in_service(), *email, password,
                     [&](const char* text, const char*) { messages.emplace_back(text); });
    // A login whose profile request failed on the network counts as signed in; the message
    // collected for it is dropped.
    if (logged_in.value_or(false)) return;
    // The step can fail without a message, for example when the profile request answers
    // UnknownError.
    if (messages.empty()) messages.emplace_back("Please check account details and connection\n");
    // Without a flag the login itself never reached the cloud.
    throw Failure{logged_in ? ExitStatus::sign_in : ExitStatus::cloud, std::move(messages)};
}

}  // namespace ovrel::cli
