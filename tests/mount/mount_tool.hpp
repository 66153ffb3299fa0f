// What the mount tests share: the mount process helper, under this tool.
#pragma once

#include "support/mount_process.hpp"

namespace ostrel_dat::mount_test {

using fixture::is_mount_point;
using fixture::MountProcess;

}  // namespace ostrel_dat::mount_test
