// The settings dialog on real widgets (the offscreen platform unless another
// is chosen): opening the main dialog over a full list of favourites, up to
// its first paint, and its OK, which reads every control and writes the
// settings file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

// The core before Qt: Qt's X11 interface declares a global Display type.
#include "config/main_dialog.h"
#include "frontend/qt_dialog_controls.h"
#include "platform/profile/profile.h"
#include "resources/dialog_template.h"
#include "settings/settings_store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace vortelle;
using Clock = std::chrono::steady_clock;

// A settings file holding `count` favourites (named so that the list has to
// sort them) and nothing else.
struct SettingsFile {
    explicit SettingsFile(int count)
        : profile(directory.filePath(QStringLiteral("control.ini")).toStdString()), store(profile) {
        std::ofstream out(profile.path(), std::ios::trunc);
        out << "[" << store.section() << "]\nVersion=29\n";
        for (int i = 1; i <= count; ++i)
            out << "Favorite" << i << "=Design " << 1000 - i << ",7,0,100,120,80,8,1,0,11,0,1,0,0,1000,1,1,1\n";
    }
    QTemporaryDir directory;
    platform::IniFileProfile profile;
    settings::SettingsStore store;
};

struct OpenDialog {
    explicit OpenDialog(settings::SettingsStore& store)
        : procedure(store), dialog(*resources::FindDialogTemplate(2003), procedure, frontend::DialogHostOptions{}) {
        dialog.initialize();
        dialog.show();
        QApplication::processEvents();  // the first paint
    }
    config::ConfigureDialog procedure;
    frontend::QtDialog dialog;
};

void BM_MainDialogOpen(benchmark::State& state) {
    SettingsFile file(int(state.range(0)));
    for (auto _ : state) {
        const auto start = Clock::now();
        auto open = std::make_unique<OpenDialog>(file.store);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (open->dialog.GetCount(2035) != state.range(0)) state.SkipWithError("the list is not full");
        open->dialog.EndDialog(0);
    }
}
BENCHMARK(BM_MainDialogOpen)->Arg(16)->Arg(255)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MainDialogOk(benchmark::State& state) {
    SettingsFile file(int(state.range(0)));
    for (auto _ : state) {
        auto open = std::make_unique<OpenDialog>(file.store);
        QWidget* ok = open->dialog.control(config::IDOK);
        const auto start = Clock::now();
        QTest::mouseClick(ok, Qt::LeftButton);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!open->dialog.hasEnded()) state.SkipWithError("OK did not end the dialog");
    }
}
BENCHMARK(BM_MainDialogOk)->Arg(16)->Arg(255)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
