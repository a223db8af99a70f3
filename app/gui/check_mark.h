#pragma once

namespace ovrel::gui {

// Under GTK's own light theme (Adwaita) on unscaled monitors, has a ticked
// check box drawn from the PNG the toolkit ships beside the SVG it would
// otherwise render: both give the same pixels, but the SVG brings in the SVG
// renderer and its libraries, some 8 MB resident, for one small mark. Other
// themes, scaled monitors, menu items and other toolkits are left alone. GUI
// thread, once the toolkit is up.
void draw_check_mark_from_png();

}  // namespace ovrel::gui
