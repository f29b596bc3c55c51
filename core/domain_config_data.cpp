/*
 * Holds the zone group name for services that give none.
 */
#include "core/domain_config_data.h"

namespace kdms {

const char kDefaultZoneGroup[] = "DEFAULT";

}  // namespace kdms
