// The one installed set of application services.
#include "core/runtime/app_services.h"

#include <atomic>

namespace QB50 {

namespace {
std::atomic<TAppServices*> gServices{nullptr};
}  // namespace

TAppServices* AppServices() { return gServices.load(std::memory_order_acquire); }

void SetAppServices(TAppServices* services) { gServices.store(services, std::memory_order_release); }

}  // namespace QB50
