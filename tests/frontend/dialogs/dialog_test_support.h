// What the dialog tests share: a fresh settings file per test, dialogs opened
// on real widgets, a recording procedure, points to click on a scroll bar,
// and a watcher that acts inside a modal sub-dialog once it is open.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "config/dialog_controls.h"
#include "resources/dialog_template.h"
#include "frontend/qt_dialog_controls.h"
#include "platform/profile/profile.h"
#include "settings/settings_store.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace vortelle::dialogs_test {

// Every test gets its own empty settings file in a temporary directory.
class FreshSettingsTest : public ::testing::Test {
protected:
    FreshSettingsTest() : profile_(dir_.filePath(QStringLiteral("control.ini")).toStdString()), store_(profile_) {}

    std::optional<std::string> Key(const std::string& key) {
        const std::string missing = "\x01missing";
        std::string value = profile_.GetString(store_.section(), key, missing, 4096);
        if (value == missing) return std::nullopt;
        return value;
    }
    void SetKey(const std::string& key, const std::string& value) {
        ASSERT_TRUE(profile_.WriteString(store_.section(), key, value)) << key;
    }

    QTemporaryDir dir_;
    platform::IniFileProfile profile_;
    settings::SettingsStore store_;
};

// Opens a dialog as run() would, but without a modal loop, so the test can
// drive it; the window is shown and active when this returns.
inline std::unique_ptr<frontend::QtDialog> OpenDialog(int templateId, config::DialogProcedure& procedure,
                                                      const frontend::DialogHostOptions& options = {}) {
    const resources::DialogTemplate* found = resources::FindDialogTemplate(templateId);
    if (found == nullptr) {
        ADD_FAILURE() << "no template " << templateId;
        return nullptr;
    }
    auto dialog = std::make_unique<frontend::QtDialog>(*found, procedure, options);
    dialog->initialize();
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
}

template <typename W>
W* Widget(const frontend::QtDialog& dialog, int id) {
    auto* widget = dynamic_cast<W*>(dialog.control(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
}

// The centre of one part of a horizontal scroll bar: the arrows, the page
// areas either side of the thumb, or the thumb.
inline QPoint ScrollBarPoint(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = Qt::Horizontal;
    option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = false;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

// A double click as the window system delivers it: press, release, double
// click, release.
inline void DoubleClick(QWidget* widget, QPoint at) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// Opens `widget`'s context menu at `at`, as a right click does, and chooses
// the item whose text (without "&" marks) is `item`; an empty `item` closes
// the menu. Returns the texts the menu offered, empty when none opened.
inline std::vector<std::string> ChooseFromContextMenu(QWidget* widget, QPoint at, const QString& item) {
    std::vector<std::string> offered;
    QTimer chooser;
    chooser.setSingleShot(true);
    QObject::connect(&chooser, &QTimer::timeout, [&offered, item] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QString text = QString(action->text()).remove(u'&');
            offered.push_back(text.toStdString());
            if (text == item && action->isEnabled()) chosen = action;
        }
        if (chosen == nullptr) {
            menu->close();
            return;
        }
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    chooser.start(0);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    chooser.stop();  // no menu opened: nothing to choose
    return offered;
}

// What a procedure was told, one line per message: "init", "command 1 0",
// "scroll 2006 5 12", "destroy".
class RecordingProcedure : public config::DialogProcedure {
public:
    bool OnInitDialog(config::DialogControls& dialog) override {
        log.push_back("init");
        if (onInit) onInit(dialog);
        return true;
    }
    bool OnCommand(config::DialogControls& dialog, int id, int notification) override {
        log.push_back("command " + std::to_string(id) + " " + std::to_string(notification));
        if (onCommand) onCommand(dialog, id, notification);
        if (endOnOkCancel && (id == config::IDOK || id == config::IDCANCEL)) {
            dialog.EndDialog(id == config::IDOK ? 1 : 0);
            return true;
        }
        return false;
    }
    bool OnHScroll(config::DialogControls& dialog, int barId, int action, int position) override {
        log.push_back("scroll " + std::to_string(barId) + " " + std::to_string(action) + " " +
                      std::to_string(position));
        if (!followScroll) return false;
        // A bar that moves by 1 per line, 10 per page and follows the thumb.
        int value = dialog.GetScrollPos(barId);
        switch (action) {
        case config::SB_LINEUP: value -= 1; break;
        case config::SB_LINEDOWN: value += 1; break;
        case config::SB_PAGEUP: value -= 10; break;
        case config::SB_PAGEDOWN: value += 10; break;
        case config::SB_THUMBTRACK:
        case config::SB_THUMBPOSITION: value = position; break;
        default: break;
        }
        dialog.SetScrollPos(barId, value);
        return false;
    }
    void OnDestroy() override { log.push_back("destroy"); }

    // The lines logged from `from` on that start with `prefix`.
    std::vector<std::string> Since(std::size_t from, const std::string& prefix = "") const {
        std::vector<std::string> lines;
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].rfind(prefix, 0) == 0) lines.push_back(log[i]);
        return lines;
    }

    std::vector<std::string> log;
    bool followScroll = true;
    bool endOnOkCancel = true;
    std::function<void(config::DialogControls&)> onInit;
    std::function<void(config::DialogControls&, int id, int notification)> onCommand;
};

// Runs `action` once on the modal dialog of `templateId` when it has opened
// (a sub-dialog opened from a click runs its own loop, so the test acts from
// a timer inside that loop).
class ModalWatcher {
public:
    ModalWatcher(int templateId, std::function<void(frontend::QtDialog&)> action) : action_(std::move(action)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, templateId] {
            auto* dialog = dynamic_cast<frontend::QtDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || dialog->dialogTemplate().id != templateId || !dialog->isVisible()) return;
            // Shown is not yet focused: on a loaded machine activation can
            // come a few ticks later, and keys sent before it go nowhere.
            // Give it up to two seconds, then act anyway.
            const bool focused = dialog->isActiveWindow() && QApplication::focusWidget() != nullptr;
            if (!focused && ++waitedTicks_ < 400) return;
            timer_.stop();
            ran_ = true;
            action_(*dialog);
        });
        timer_.start();
    }
    bool ran() const { return ran_; }

private:
    QTimer timer_;
    std::function<void(frontend::QtDialog&)> action_;
    bool ran_ = false;
    int waitedTicks_ = 0;
};

}  // namespace vortelle::dialogs_test
