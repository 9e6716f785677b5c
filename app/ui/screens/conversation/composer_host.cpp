// The composer in the screen's bottom area: its signals wired to the attachments and to
// the way down, its back handling and focus behind ComposerSlot.

#include "chat_screen.h"

#include "attach.h"
#include "composer.h"

#include "core/app.h"
#include "ui/widgets/request.h"

#include <QVBoxLayout>

namespace conversation {
namespace {

class ComposerHost : public QWidget, public ComposerSlot {
public:
    explicit ComposerHost(const ComposerWiring &w) : _w(w)
    {
        setObjectName(QStringLiteral("composerHost"));
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        _composer = new Composer(w.ctx, w.ctl, this);
        _composer->setObjectName(QStringLiteral("composer"));
        l->addWidget(_composer);
        connect(_composer, &Composer::sent, this, [this] {
            if (_w.onSent)
                _w.onSent();
        });
        connect(_composer, &Composer::attachRequested, this, [this] {
            if (_w.onAttach)
                _w.onAttach();
        });
        connect(_composer, &Composer::mediaPasted, this, [this](QList<attach::PreparedMedia> items) {
            if (!_w.screen)
                return;
            // The reply target at this moment goes with the media.
            common::Request(_w.screen).start(attach::previewAndSend(_w.screen, _w.ctx, _w.chatId, std::move(items),
                                                                    _w.afterSend, _w.ctl->replyTo()));
        });
    }
    bool handleBack() override { return _composer->handleBack(); }
    void focusInput() override { _composer->focusInput(); }

private:
    ComposerWiring _w;
    Composer *_composer;
};

} // namespace

QWidget *composerHost(const ComposerWiring &wiring) { return new ComposerHost(wiring); }

} // namespace conversation
