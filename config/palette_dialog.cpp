/*
 * Lets the user edit the lowest and highest red, green and blue in six edits, shown from the
 * shared parameters when the dialog opens. On OK the kColours table pairs each minimum and maximum
 * edit with its two Parameters members, so one loop reads each pair, puts it in order, and stores
 * it back. Only the palette dialog's keys are then written. Cancel leaves both the parameters and
 * the file untouched.
 */
#include "config/palette_dialog.h"

#include "config/parameter_panel.h"

namespace vortelle::config {

namespace {

struct ColourEdits {
    int minimumEdit, maximumEdit;
    std::int16_t settings::Parameters::*minimum;
    std::int16_t settings::Parameters::*maximum;
};
constexpr ColourEdits kColours[] = {
    {ids::kRedMin, ids::kRedMax, &settings::Parameters::RedMin, &settings::Parameters::RedMax},
    {ids::kGreenMin, ids::kGreenMax, &settings::Parameters::GreenMin, &settings::Parameters::GreenMax},
    {ids::kBlueMin, ids::kBlueMax, &settings::Parameters::BlueMin, &settings::Parameters::BlueMax},
};

}  // namespace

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
            // Each pair as loading brings it into range: the maximum is
            // pushed above the minimum rather than the other way round.
            for (const ColourEdits& colour : kColours) {
                // ReadDecimal16 keeps the low 16 bits of what is typed, so 40000 arrives as -25536
                // before the limits are applied.
                std::int16_t minimum = ReadDecimal16(dialog.GetText(colour.minimumEdit));
                std::int16_t maximum = ReadDecimal16(dialog.GetText(colour.maximumEdit));
                settings::ApplyColourLimits(minimum, maximum);
                p.*colour.minimum = minimum;
                p.*colour.maximum = maximum;
            }
            // The values are saved after the parameters are updated, and only the keys marked for
            // the palette-dialog writer are saved.
            store_.SaveKeys(p, settings::Writer::PaletteDialog);
            dialog.EndDialog(1);
            break;
        }
        // Cancel ends with the same result as OK; the main dialog ignores the result of RunDialog.
        case IDCANCEL: dialog.EndDialog(1); break;
        case kHelpButton: dialog.OpenHelp("Palette"); break;
        default: break;
    }
    return false;
}

}  // namespace vortelle::config
