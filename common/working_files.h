#pragma once

namespace ovrel {

// The files the program keeps in its working directory, named as the
// module's update tools have always named them.
//
// The firmware image's name. The image itself is held in memory from its
// verification to the end of its transfer and never written here: two windows
// in one folder, or another user of it, could otherwise swap or delete it
// mid-transfer. The name still labels a loader run's outcome, which the
// machine acts on only for this name.
inline constexpr const char* firmware_image_file = "dta.qv";
// A boot loader package, as downloaded.
inline constexpr const char* loader_package_file = "updateloader.ksv";

}  // namespace ovrel
