#include "app/gui/pictures.h"

#include "common/diagnostics.h"
#include "platform/private_file.h"

#include <wx/base64.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <string>
#include <string_view>

namespace ovrel::gui {

namespace {

wxMemoryBuffer decode(const char* base64) { return wxBase64Decode(base64); }

// Put in place beside the old file and renamed over it: never written
// through a link someone planted under the name, never blocked by a FIFO.
bool write_file(const char* name, const wxMemoryBuffer& data) {
    return platform::replace_file(name, std::string_view(static_cast<const char*>(data.GetData()), data.GetDataLen()),
                                  platform::FileAccess::everyone_reads);
}

// The picture from the bytes the program carries, which are what it wrote:
// the file itself is never read back, since anyone who may write to the
// folder could have put something else (or a FIFO that blocks a reader) in
// its place by then.
wxBitmap from_memory(const wxMemoryBuffer& data) {
    wxMemoryInputStream stream(data.GetData(), data.GetDataLen());
    return wxBitmap(wxImage(stream, wxBITMAP_TYPE_PNG));
}

// The toolkit takes no empty icon into a bundle.
void add_icon(wxIconBundle& icons, const wxMemoryBuffer& png) {
    wxIcon icon;
    icon.CopyFromBitmap(from_memory(png));
    if (icon.IsOk()) icons.AddIcon(icon);
}

void tell_if_not_written(const char* name, bool written) {
    if (!written) diag(std::string("Cannot write ") + name + " in the working directory");
}

}  // namespace

Pictures load_pictures() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    // A file that cannot be written or read is handled here; keep the toolkit
    // from reporting it in an error box of its own.
    wxLogNull no_error_boxes;

    const wxMemoryBuffer logo = decode(ovrelLogoString);
    const wxMemoryBuffer icon = decode(ovrelCloudIconString);
    const bool logo_written = write_file(logo_file, logo);
    const bool icon_written = write_file(icon_file, icon);

    tell_if_not_written(logo_file, logo_written);
    tell_if_not_written(icon_file, icon_written);

    Pictures pictures;
    add_icon(pictures.icons, icon);
    if (icon_written) wxRemoveFile(icon_file);
    for (const char* large : large_icon_strings()) add_icon(pictures.icons, decode(large));
    const wxBitmap logo_bitmap = from_memory(logo);
    const char* large_logo = large_logo_string();
    const wxBitmap large_logo_bitmap = large_logo ? from_memory(decode(large_logo)) : wxBitmap();
    pictures.logo = large_logo_bitmap.IsOk() ? wxBitmapBundle::FromBitmaps(logo_bitmap, large_logo_bitmap)
                                             : wxBitmapBundle(logo_bitmap);
    return pictures;
}

}  // namespace ovrel::gui
