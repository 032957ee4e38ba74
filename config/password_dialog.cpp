/*
 * Changes the saver's password, either through the Change Password dialog or from a terminal or
 * pipe. Both paths follow the same order: when a password is set, check the old one, then read the
 * new one and confirm it, test it with platform::PasswordTextProblem, and pass it to
 * PasswordSettings::change. In the dialog, each password edit is emptied as soon as it is read. On
 * the terminal path, ReadPasswordLine turns echo off. While echo is off, the file-scope globals
 * hold the terminal's saved settings and the previous signal actions, so that a signal handler can
 * put the terminal back.
 */
#include "config/password_dialog.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "resources/string_table.h"

namespace vortelle::config {

namespace {

// String-table ids for the messages that the dialog and the terminal path share.
constexpr int kMismatchText = 1004;
constexpr int kCaptionText = 1005;
constexpr int kWrongOldText = 1006;

std::string text(int id) { return std::string(resources::StringText(id)); }

// An edit's contents, taken out: the control is emptied and the copy the
// control layer handed over is wiped.
platform::Secret takeText(DialogControls& dialog, int id) {
    std::string typed = dialog.GetText(id);
    platform::Secret secret(typed);
    // The Secret already holds the text, so the plain copy is wiped before it goes out of scope.
    platform::WipeString(typed);
    dialog.SetText(id, "");
    return secret;
}

// The string table's messages for a terminal: "\n\n" becomes one space.
std::string oneLine(std::string_view message) {
    std::string line;
    for (std::size_t at = 0; at < message.size(); ++at) {
        // A pair of newlines becomes one space, and ++at skips the pair's second newline. A single
        // newline is copied unchanged. For example, "A\n\nB" becomes "A B". At the last character,
        // substr returns only one character, so it never matches.
        if (message.substr(at, 2) == "\n\n") {
            line += ' ';
            ++at;
        } else {
            line += message[at];
        }
    }
    return line;
}

}  // namespace

bool ChangePasswordDialog::OnInitDialog(DialogControls& dialog) {
    dialog.CenterOverOwner();
    // Cached at opening. onOk asks for the old password only when one was set when the dialog
    // opened, not when one is set now.
    passwordSet_ = settings_.passwordSet();
    dialog.Enable(ids::kOldPasswordLabel, passwordSet_);
    dialog.Enable(ids::kOldPassword, passwordSet_);
    // Someone setting a first password means it to be asked for.
    dialog.SetCheck(ids::kPasswordProtected, passwordSet_ ? settings_.protectionOn() : true);
    return true;
}

void ChangePasswordDialog::onOk(DialogControls& dialog) {
    if (passwordSet_) {
        // The old field is emptied before it is checked. On a wrong old password, the dialog stays
        // open with the new and retyped fields still filled, because they have not been taken yet.
        platform::Secret old = takeText(dialog, ids::kOldPassword);
        if (!settings_.verify(old.view())) {
            dialog.MessageBox(text(kWrongOldText), text(kCaptionText));
            return;
        }
    }
    // Both fields are taken before they are compared, so after a mismatch the user has to type
    // both again.
    platform::Secret fresh = takeText(dialog, ids::kNewPassword);
    platform::Secret retyped = takeText(dialog, ids::kRetypePassword);
    if (!(fresh == retyped)) {
        dialog.MessageBox(text(kMismatchText), text(kCaptionText));
        return;
    }
    // The problem text finishes the sentence that begins "The new password".
    if (const std::optional<std::string> problem = platform::PasswordTextProblem(fresh.view())) {
        dialog.MessageBox("The new password " + *problem + ".", text(kCaptionText));
        return;
    }
    // The checkbox decides protection. On failure the dialog stays open, with every password field
    // already emptied.
    if (!settings_.change(fresh.view(), dialog.IsChecked(ids::kPasswordProtected))) {
        dialog.MessageBox("The password could not be saved in the settings file.", text(kCaptionText));
        return;
    }
    dialog.EndDialog(1);
}

// Every command returns false. OK closes the dialog with 1 only after the save succeeds, and
// Cancel closes it with 0.
bool ChangePasswordDialog::OnCommand(DialogControls& dialog, int id, int /*notification*/) {
    switch (id) {
    case IDOK: onOk(dialog); break;
    case IDCANCEL:
        // Nothing typed outlives the dialog in its fields.
        for (int field : {ids::kOldPassword, ids::kNewPassword, ids::kRetypePassword}) takeText(dialog, field);
        dialog.EndDialog(0);
        break;
    default: break;
    }
    return false;
}

int SetPasswordFromInput(settings::PasswordSettings& settings, std::FILE* in, std::FILE* out, std::FILE* err) {
    // This check comes first, so nothing is read when passwords cannot be hashed.
    if (!platform::PasswordHashingReady()) {
        std::fputs("vortelle: the password hashing library could not start\n", err);
        return 1;
    }
    // Decided once, from `in`. It only controls whether the new password is asked for a second
    // time; a pipe supplies exactly one line per password.
    const bool terminal = ::isatty(::fileno(in)) != 0;
    if (settings.passwordSet()) {
        // An empty optional means input ended before any byte arrived. An empty line is still a
        // valid, empty password.
        std::optional<platform::Secret> old = ReadPasswordLine(in, err, "Old password: ");
        if (!old) {
            std::fputs("vortelle: no old password given\n", err);
            return 1;
        }
        if (!settings.verify(old->view())) {
            // oneLine turns the table's paragraph breaks into spaces so the message fits on one
            // line of output.
            std::fprintf(err, "vortelle: %s\n", oneLine(text(kWrongOldText)).c_str());
            return 1;
        }
    }
    std::optional<platform::Secret> fresh =
        ReadPasswordLine(in, err, "New password (empty removes the password): ");
    if (!fresh) {
        std::fputs("vortelle: no new password given\n", err);
        return 1;
    }
    // A password the prompt cannot take would leave no way to end the saver.
    if (const std::optional<std::string> problem = platform::PasswordTextProblem(fresh->view())) {
        std::fprintf(err, "vortelle: the new password %s; nothing was changed\n", problem->c_str());
        return 1;
    }
    // A retyped line that is missing counts as a mismatch.
    if (terminal) {
        std::optional<platform::Secret> retyped = ReadPasswordLine(in, err, "Retype new password: ");
        if (!retyped || !(*retyped == *fresh)) {
            std::fprintf(err, "vortelle: %s\n", oneLine(text(kMismatchText)).c_str());
            return 1;
        }
    }
    // Protection is always requested here. An empty password is still passed to change, and the
    // message below reports it as removed.
    if (!settings.change(fresh->view(), true)) {
        std::fputs("vortelle: the password could not be saved in the settings file\n", err);
        return 1;
    }
    std::fputs(fresh->empty() ? "Password removed; the saver ends on input without asking.\n"
                              : "Password set; the full-screen saver asks for it before it ends.\n",
               out);
    return 0;
}

namespace {

// The terminal's settings while echo is off, so a signal can restore them.
int g_echoFd = -1;
// g_echoFd is -1 whenever no password read is in progress. The handler only restores the terminal
// when g_echoFd is not -1.
struct termios g_savedTerminal {};
// The actions that were in place before ReadPasswordLine installed its handler. Both the handler
// and the normal exit put them back.
struct sigaction g_oldInt {}, g_oldTerm {}, g_oldHup {};

// Restores echo, reinstalls the previous action for this signal, and raises the signal again, so
// the process then behaves as it would have without this handler. Any signal other than SIGINT or
// SIGTERM is matched to the saved SIGHUP action.
extern "C" void restoreEchoAndReraise(int signal) {
    if (g_echoFd >= 0) ::tcsetattr(g_echoFd, TCSANOW, &g_savedTerminal);
    struct sigaction* old = signal == SIGINT ? &g_oldInt : signal == SIGTERM ? &g_oldTerm : &g_oldHup;
    ::sigaction(signal, old, nullptr);
    ::raise(signal);
}

// Reads bytes up to a newline or end of input. Only an immediate end of input gives nullopt.
// Because the check is size <= kMaxPasswordBytes, at most kMaxPasswordBytes + 1 bytes are kept,
// and the rest of the line is read and dropped.
std::optional<platform::Secret> readLine(std::FILE* in) {
    platform::Secret line;
    int c = 0;
    bool any = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        // One byte past the longest password shows it is too long; a line without end never fills memory.
        if (line.size() <= platform::kMaxPasswordBytes) line.push_back(char(c));
    }
    if (!any) return std::nullopt;
    // A trailing carriage return, as in CRLF input, is removed.
    if (!line.empty() && line.view().back() == '\r') {
        platform::Secret trimmed(line.view().substr(0, line.size() - 1));
        return trimmed;
    }
    return line;
}

}  // namespace

std::optional<platform::Secret> ReadPasswordLine(std::FILE* in, std::FILE* prompt, const char* promptText) {
    const int fd = ::fileno(in);
    struct termios saved {};
    // When the input is not a terminal, or its attributes cannot be read, the line is read as it
    // is, with no prompt and no change to echo.
    if (fd < 0 || !::isatty(fd) || ::tcgetattr(fd, &saved) != 0) return readLine(in);

    struct termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still echoes the final newline, so the cursor moves to the next line when the user
    // presses Enter.
    quiet.c_lflag |= ECHONL;
    // The globals are set before the handlers are installed, so a signal that arrives at any point
    // after installation finds the settings to restore.
    g_savedTerminal = saved;
    g_echoFd = fd;
    struct sigaction action {};
    action.sa_handler = restoreEchoAndReraise;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
    ::sigaction(SIGHUP, &action, &g_oldHup);
    // Echo goes off before the prompt shows, and nothing typed ahead is thrown away.
    ::tcsetattr(fd, TCSANOW, &quiet);
    std::fputs(promptText, prompt);
    std::fflush(prompt);

    std::optional<platform::Secret> line = readLine(in);

    ::tcsetattr(fd, TCSANOW, &saved);
    ::sigaction(SIGINT, &g_oldInt, nullptr);
    ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    ::sigaction(SIGHUP, &g_oldHup, nullptr);
    // Marks that no read is in progress, so a later signal does not touch the terminal.
    g_echoFd = -1;
    return line;
}

}  // namespace vortelle::config
