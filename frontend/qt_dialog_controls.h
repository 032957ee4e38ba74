// A dialog template run on Qt widgets: the control layer the dialog
// procedures see (DialogControls by control id), and the glue that turns what
// the user does to the widgets into the procedure's commands and scroll
// actions. The procedure alone moves scroll bars and ends the dialog.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "config/dialog_controls.h"
#include "resources/dialog_template.h"
#include "frontend/dialog_builder.h"

#include <QDialog>
#include <QTimer>
#include <QUrl>

namespace vortelle::frontend {

struct DialogHostOptions {
    // What IsPaletteDisplay reports: the display the saver would run on.
    bool paletteDisplay = true;
    // The help document (an HTML file); empty or missing: help cannot open.
    std::string helpDocument;
    // Hooks for tests; unset, help goes to QDesktopServices::openUrl and
    // message boxes are QMessageBox information boxes.
    std::function<bool(const QUrl&)> openUrl;
    std::function<void(const std::string& text, const std::string& caption)> messageBox;
};

// The help document's place relative to the program's directory: the build
// tree and an installed tree both keep it in ../share/vortelle/help. Empty
// when it is in neither place.
std::string FindHelpDocument(const QString& programDirectory);

// The address help opens: the document, at the section of `keyword` ("Speed
// Limit" → #speed-limit), or at its top for an empty keyword.
QUrl HelpUrl(const std::string& document, const std::string& keyword);

class QtDialog final : public QDialog, public config::DialogControls {
public:
    // Builds the template's widgets; `owner` (may be null) owns the dialog.
    QtDialog(const resources::DialogTemplate& dialogTemplate, config::DialogProcedure& procedure,
             const DialogHostOptions& options, QWidget* owner = nullptr);
    ~QtDialog() override;

    // The procedure's opening, then the focus on the first tab stop. run()
    // does this itself; tests call it and show the dialog without a modal loop.
    void initialize();
    // Opens, runs modally until the procedure ends the dialog, tells the
    // procedure the dialog is gone; returns the procedure's result.
    int run();

    bool hasEnded() const { return ended_; }
    int endResult() const { return endResult_; }
    QWidget* control(int id) const;
    const BuiltDialog& built() const { return built_; }
    const resources::DialogTemplate& dialogTemplate() const { return template_; }
    const DialogHostOptions& options() const { return options_; }

    // DialogControls
    std::string GetText(int id) const override;
    void SetText(int id, const std::string& text) override;
    void Enable(int id, bool enable) override;
    bool IsEnabled(int id) const override;
    bool Exists(int id) const override;
    bool IsChecked(int id) const override;
    void SetCheck(int id, bool checked) override;
    int AddString(int id, const std::string& text) override;
    void DeleteString(int id, int index) override;
    void ResetContent(int id) override;
    int GetCount(int id) const override;
    std::string GetItemText(int id, int index) const override;
    int GetCurSel(int id) const override;
    void SetCurSel(int id, int index) override;
    bool GetSel(int id, int index) const override;
    void SetSel(int id, int index, bool selected) override;
    int GetSelCount(int id) const override;
    int GetCaretIndex(int id) const override;
    void SetTopIndex(int id, int index) override;
    void SetScrollRange(int id, int minimum, int maximum) override;
    int GetScrollMin(int id) const override;
    int GetScrollMax(int id) const override;
    void SetScrollPos(int id, int position) override;
    int GetScrollPos(int id) const override;
    void EndDialog(int result) override;
    void CenterOverOwner() override;
    int RunDialog(int templateId, config::DialogProcedure& procedure) override;
    bool OpenHelp(const std::string& keyword) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    bool IsPaletteDisplay() const override;
    void SetTimer(int id, unsigned ms) override;
    void KillTimer(int id) override;

protected:
    // Escape and the window's close button: the procedure gets IDCANCEL and
    // decides whether the dialog ends.
    void reject() override;

private:
    struct Control {
        const resources::ControlTemplate* source;
        QWidget* widget;
    };
    const Control* find(int id) const;
    template <typename W>
    W* widgetAs(int id) const;

    void connectControl(const Control& control);
    void command(int id, int notification);
    void scrollAction(int barId, int action);
    void notifyDestroyed();

    const resources::DialogTemplate& template_;
    config::DialogProcedure& procedure_;
    DialogHostOptions options_;
    BuiltDialog built_;
    std::vector<Control> controls_;
    // Programmatic changes to lists and combo boxes notify nobody.
    int quiet_ = 0;
    std::map<int, QTimer*> timers_;
    bool initialized_ = false;
    bool ended_ = false;
    bool destroyNotified_ = false;
    int endResult_ = 0;
};

// Builds template `templateId` and runs it modally with `procedure`, owned by
// `owner` (or by nobody); -1 when there is no such template.
int RunDialogTemplate(int templateId, config::DialogProcedure& procedure, const DialogHostOptions& options,
                      QWidget* owner = nullptr);

}  // namespace vortelle::frontend
