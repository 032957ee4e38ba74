// Change Password (template 2007, text 1005): the old password when one is
// set, the new one twice, and whether the saver asks for it. OK stores only
// the new password's hash; an empty new password removes the password and
// turns protection off. The same change from a terminal or a script:
// SetPasswordFromInput.
#pragma once

#include <cstdio>

#include "config/dialog_controls.h"
#include <optional>

#include "platform/scrnsave/password.h"
#include "settings/password_settings.h"

namespace vortelle::config {

namespace ids {
constexpr int kOldPasswordLabel = 2101, kOldPassword = 2102;
constexpr int kNewPassword = 2104, kRetypePassword = 2106;
constexpr int kPasswordProtected = 2107;
}  // namespace ids

class ChangePasswordDialog final : public DialogProcedure {
public:
    explicit ChangePasswordDialog(settings::PasswordSettings& settings) : settings_(settings) {}

    bool OnInitDialog(DialogControls& dialog) override;
    bool OnCommand(DialogControls& dialog, int id, int notification) override;

private:
    void onOk(DialogControls& dialog);

    settings::PasswordSettings& settings_;
    bool passwordSet_ = false;
};

// `vortelle --set-password`: the old password (when one is set), then the
// new one, read without echo from a terminal (the new one twice) or one line
// each from a pipe. Messages go to `out` and `err`; returns the exit status.
int SetPasswordFromInput(settings::PasswordSettings& settings, std::FILE* in, std::FILE* out, std::FILE* err);

// One line from `in` without its line end, for a password: on a terminal
// the prompt goes to `prompt` and the typing is not echoed; otherwise the
// line is read as it comes and no prompt is written. Nothing at end of input.
// Of a line longer than kMaxPasswordBytes, one byte more is kept (enough to
// tell it is too long) and the rest of the line is read and dropped.
std::optional<platform::Secret> ReadPasswordLine(std::FILE* in, std::FILE* prompt, const char* promptText);

}  // namespace vortelle::config
