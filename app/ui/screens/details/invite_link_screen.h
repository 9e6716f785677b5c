#pragma once
// A group's or channel's invite link: as a QR code, as selectable text and with a copy
// button, and replaced by a new one on request (the old one then stops working). The
// link comes whole from the server; the page keeps a new one to itself.

#include "ui/ui_context.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <any>

class QLabel;
class QrView;

namespace details {

inline constexpr int kInviteCardHeight = 620;
inline constexpr qreal kInviteQrSide = 230;

class InviteLinkScreen : public QWidget {
    Q_OBJECT
public:
    InviteLinkScreen(const UiContext &ctx, qint64 chatId, QString url, QWidget *parent = nullptr);

    const QString &url() const { return _url; }
    QrView *qrView() const { return _qr; }
    QLabel *linkLabel() const;
    QAbstractButton *copyButton() const { return _copy; }
    QAbstractButton *resetButton() const { return _reset; }

    // "Reset link": asks first, then replaces the link. While a reset runs, another
    // neither asks nor sends.
    void askReset();
    QCoro::Task<> resetLink();
    bool resetting() const { return _resetting; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    UiContext _ctx;
    qint64 _chatId;
    QString _url;
    QrView *_qr;
    QLabel *_link;
    QAbstractButton *_copy;
    QAbstractButton *_reset;
    bool _resetting = false;
};

// Fetches the chat's link, then shows it on its page until the page closes. A refused
// fetch is a toast (while `context` is shown) and opens nothing.
QCoro::Task<std::any> openInviteLink(QWidget *context, UiContext ctx, qint64 chatId);

} // namespace details
