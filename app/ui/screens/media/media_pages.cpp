/*
 * Ties the media viewer's page type to openViewer, so the registry can open it for an album.
 */
#include "media_pages.h"

#include "media_viewer.h"

#include "ui/page_registry.h"

namespace media {

void registerPages(pages::Registry &registry)
{
    registry.add<pages::MediaViewer>([](QWidget *context, UiContext ctx, pages::MediaViewer page) {
        return openViewer(context, std::move(ctx), std::move(page));
    });
}

} // namespace media
