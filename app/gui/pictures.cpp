#include "app/gui/pictures.h"

#include "common/diagnostics.h"

#include <wx/base64.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <string>

namespace ovrel::gui {

namespace {

wxMemoryBuffer decode(const char* base64) { return wxBase64Decode(base64); }

bool write_file(const char* name, const wxMemoryBuffer& data) {
    wxFFile file;
    if (!file.Open(name, "wb")) return false;
    const bool written = file.Write(data.GetData(), data.GetDataLen()) == data.GetDataLen();
    return file.Close() && written;
}

wxImage image_from_memory(const wxMemoryBuffer& data) {
    wxMemoryInputStream stream(data.GetData(), data.GetDataLen());
    return wxImage(stream, wxBITMAP_TYPE_PNG);
}

// The picture from its file when it could be written and read back, else
// straight from the decoded bytes.
wxBitmap load(const char* name, const wxMemoryBuffer& data, bool written) {
    if (written) {
        wxBitmap bitmap(name, wxBITMAP_TYPE_ANY);
        if (bitmap.IsOk()) return bitmap;
    }
    diag(std::string("Cannot use ") + name + " in the working directory; using the built-in copy");
    return wxBitmap(image_from_memory(data));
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

    Pictures pictures;
    pictures.icon.CopyFromBitmap(load(icon_file, icon, icon_written));
    if (icon_written) wxRemoveFile(icon_file);
    pictures.logo = load(logo_file, logo, logo_written);
    return pictures;
}

}  // namespace ovrel::gui
