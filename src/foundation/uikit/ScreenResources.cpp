/*
 * Runs both installers under one once flag; a caller arriving during the first run waits until
 * both are done.
 */
#include "foundation/uikit/ScreenResources.h"

#include "foundation/uikit/InterfaceBuilderSupport.h"
#include "platform/media/ImageResources.h"

#include <mutex>

namespace orvanta {

void installScreenResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        InterfaceBuilderSupport::registerAll();
        platform::media::ImageResources::installNamedLoader();
    });
}

}  // namespace orvanta
