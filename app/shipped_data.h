#pragma once
// Where the files the project ships (data/) are: beside the executables' folder in an installed
// tree (../share/orderentry), else the source tree's data/ folder the build was made from.

#include <filesystem>

namespace oe::admin {
std::filesystem::path shippedDataDir();
}
