#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Answers the modal dialogs that a click opens with exec(), which block the
// click until they close: the answer is set up first, then the click is made.
namespace ModalDriver {

// Calls act with the next modal dialog of type Dialog once it shows. The
// returned flag tells whether it did.
template <typename Dialog> std::shared_ptr<bool> onNext(std::function<void(Dialog*)> act)
{
    auto done = std::make_shared<bool>(false);
    auto* poll = new QTimer(qApp);
    poll->setObjectName(QStringLiteral("modalDriver"));
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, done, act] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *done = true;
        act(dialog);
    });
    poll->start();
    return done;
}

// Drops answers that no dialog took, so they cannot act in a later test.
inline void cancelPending()
{
    for (QTimer* poll : qApp->findChildren<QTimer*>(QStringLiteral("modalDriver"), Qt::FindDirectChildrenOnly))
        delete poll;
}

// What an input dialog showed.
struct Prompt
{
    QString title;
    QString label;
    QString initialText;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
};

// Types text into the next input dialog and presses Return, or cancels it
// when text is null.
inline std::shared_ptr<bool> answerInput(const QString& text, Prompt* seen = nullptr)
{
    return onNext<QInputDialog>([text, seen](QInputDialog* dialog) {
        if (seen)
            *seen = {dialog->windowTitle(), dialog->labelText(), dialog->textValue(), dialog->textEchoMode()};
        if (text.isNull()) {
            dialog->reject();
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// Answers a queue of input dialogs, one after the other.
inline void answerInputs(const QStringList& texts, QList<Prompt>* seen = nullptr)
{
    if (texts.isEmpty())
        return;
    onNext<QInputDialog>([texts, seen](QInputDialog* dialog) {
        if (seen)
            seen->append({dialog->windowTitle(), dialog->labelText(), dialog->textValue(), dialog->textEchoMode()});
        // The next dialog opens only after this one has returned.
        answerInputs(texts.mid(1), seen);
        if (texts.first().isNull()) {
            dialog->reject();
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>();
        QTest::keyClicks(edit, texts.first());
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// What a message box showed.
struct Box
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Clicks button in the next message box.
inline std::shared_ptr<bool> answerBox(QMessageBox::StandardButton button, Box* seen = nullptr)
{
    return onNext<QMessageBox>([button, seen](QMessageBox* box) {
        if (seen) {
            QAbstractButton* preset = box->defaultButton();
            *seen = {box->windowTitle(), box->text(), box->textFormat(), box->standardButtons(),
                preset ? box->standardButton(preset) : QMessageBox::NoButton};
        }
        QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

} // namespace ModalDriver
