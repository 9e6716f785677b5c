#pragma once
// The send preview: the prepared attachments as one picture or as a list, the choice to
// send photos and videos as files, a caption, and "Send". Its copy of the items is its
// own; the caller's list is not changed.

#include "ui/screens/conversation/attach.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QCheckBox;
class QVBoxLayout;
namespace common {
class FilledButton;
class Label;
} // namespace common

namespace attach {

struct SendResult {
    QList<PreparedMedia> items;
    QString caption; // as typed, markup not yet parsed
    bool asFiles = false;
};

// The picture of a local file decoded at `width` pixels wide at most, its orientation
// tag applied; a null image when it cannot be read. Runs off the UI thread.
QCoro::Task<QImage> decodePreview(QString path, int width);

class SendPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 440;
    static constexpr int kMaxContentHeight = 340;

    SendPreview(QList<PreparedMedia> items, QString title, QWidget *parent = nullptr);

    const QList<PreparedMedia> &items() const { return _items; }
    bool asFiles() const { return _asFiles; }
    QString titleText() const;
    // Closes the dialog with its result.
    void send();
    void removeAt(int index);
    void setAsFiles(bool on);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *) override;

private:
    void rebuildContent();
    QWidget *single();
    QWidget *list();

    QList<PreparedMedia> _items;
    QString _chatTitle;
    bool _asFiles = false;
    common::Label *_title = nullptr;
    QWidget *_content = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QWidget *_boxRow = nullptr;
    QCheckBox *_box = nullptr;
    QPlainTextEdit *_caption = nullptr;
    common::FilledButton *_sendButton = nullptr;
};

// Shows the preview over the window of `context`; nothing when it was closed without "Send".
QCoro::Task<std::optional<SendResult>> showSendPreview(QWidget *context, QList<PreparedMedia> items, QString title);

} // namespace attach
