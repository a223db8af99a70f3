#pragma once

namespace ovrel {

// The files the program keeps in its working directory, named as the
// module's update tools have always named them.
//
// The firmware image: the downloaded package, then, once it verifies, the
// decrypted image that the loader reads; deleted when an update completes.
inline constexpr const char* firmware_image_file = "dta.qv";
// A boot loader package, as downloaded.
inline constexpr const char* loader_package_file = "updateloader.ksv";

}  // namespace ovrel
