#include "config/palette_dialog.h"

#include "config/parameter_panel.h"

namespace vortelle::config {

bool PaletteDialog::OnInitDialog(DialogControls& dialog) {
    dialog.CenterOverOwner();
    settings::Parameters& p = params_;
    const std::pair<int, std::int16_t> shown[] = {{ids::kRedMin, p.RedMin},     {ids::kGreenMin, p.GreenMin},
                                                  {ids::kBlueMin, p.BlueMin},   {ids::kRedMax, p.RedMax},
                                                  {ids::kGreenMax, p.GreenMax}, {ids::kBlueMax, p.BlueMax}};
    for (const auto& [id, value] : shown) dialog.SetText(id, FormatDecimal(value));
    return true;
}

bool PaletteDialog::OnCommand(DialogControls& dialog, int id, int /*notification*/) {
    settings::Parameters& p = params_;
    switch (id) {
        case IDOK: {
            // A minimum leaves room for a maximum above it; the maximum is then
            // pushed above the minimum rather than the other way round.
            auto minimum = [&](int edit) {
                std::int16_t value = ReadDecimal16(dialog.GetText(edit));
                if (value > 254) value = 254;
                if (value < 0) value = 0;
                return value;
            };
            auto maximum = [&](int edit, std::int16_t low) {
                std::int16_t value = ReadDecimal16(dialog.GetText(edit));
                if (value > 255) value = 255;
                return std::max<std::int16_t>(value, std::int16_t(low + 1));
            };
            p.RedMin = minimum(ids::kRedMin);
            p.GreenMin = minimum(ids::kGreenMin);
            p.BlueMin = minimum(ids::kBlueMin);
            p.RedMax = maximum(ids::kRedMax, p.RedMin);
            p.GreenMax = maximum(ids::kGreenMax, p.GreenMin);
            p.BlueMax = maximum(ids::kBlueMax, p.BlueMin);
            store_.WriteSettingNumber("RedMin", p.RedMin);
            store_.WriteSettingNumber("GreenMin", p.GreenMin);
            store_.WriteSettingNumber("BlueMin", p.BlueMin);
            store_.WriteSettingNumber("RedMax", p.RedMax);
            store_.WriteSettingNumber("GreenMax", p.GreenMax);
            store_.WriteSettingNumber("BlueMax", p.BlueMax);
            dialog.EndDialog(1);
            break;
        }
        case IDCANCEL: dialog.EndDialog(1); break;
        case kHelpButton: dialog.OpenHelp("Palette"); break;
        default: break;
    }
    return false;
}

}  // namespace vortelle::config
