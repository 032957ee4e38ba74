// One run of the main dialog on its own settings file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "config/main_dialog.h"
#include "fake_dialog.h"
#include "settings_fixture.h"

namespace vortelle::config::testing {

struct Session {
    explicit Session(bool palette = true, Ctl3dLoader* ctl3d = nullptr)
        : dialog(MainDialogControls(), palette), procedure(settings.store(), ctl3d) {}

    // Opens the dialog; the settings file is prepared before.
    void Open() {
        EXPECT_TRUE(procedure.OnInitDialog(dialog));
        settings.recorder().written.clear();
    }
    void Ok() {
        EXPECT_TRUE(dialog.Click(procedure, IDOK));
        EXPECT_EQ(dialog.endResult, 1);
    }
    void Cancel() {
        EXPECT_TRUE(dialog.Click(procedure, IDCANCEL));
        EXPECT_EQ(dialog.endResult, 0);
    }
    bool Click(int id) { return dialog.Click(procedure, id); }
    void Type(int id, const std::string& text) { dialog.Type(procedure, id, text); }
    std::string Key(const std::string& key) const { return settings.Get(key).value_or("<missing>"); }

    TempSettings settings;
    FakeDialog dialog;
    ConfigureDialog procedure;
};

}  // namespace vortelle::config::testing
