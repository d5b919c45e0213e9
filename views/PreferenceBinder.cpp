/*
 * Keeps form controls and preference keys in step. Each bind method shows the stored value first
 * and connects the change signal only after that, so binding never writes. Every change goes
 * through a write helper that sets the key and reads it back. On a mismatch the lambda blocks the
 * control's signals, reloads the stored value into the control and calls reportFailure, which
 * keeps at most one warning open.
 */
#include "views/PreferenceBinder.h"

#include "store/PreferencesRepository.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>

PreferenceBinder::PreferenceBinder(PreferencesRepository* preferences, QWidget* owner)
    : QObject(owner)
    , m_preferences(preferences)
    , m_owner(owner)
{ }

void PreferenceBinder::bindCheckBox(QCheckBox* box, const char* key, bool defaultValue)
{
    const QString name = QString::fromLatin1(key);
    box->setChecked(m_preferences->getBool(name, defaultValue));
    connect(box, &QCheckBox::toggled, this, [this, box, name, defaultValue](bool checked) {
        if (writeBool(name, checked))
            return;
        // The blocker stops the reverting setChecked from firing toggled again, which would
        // re-enter this lambda and write the old value a second time.
        const QSignalBlocker blocker(box);
        box->setChecked(m_preferences->getBool(name, defaultValue));
        reportFailure();
    });
}

void PreferenceBinder::bindSpinBox(QSpinBox* box, const char* key, int defaultValue)
{
    const QString name = QString::fromLatin1(key);
    box->setValue(m_preferences->getInt(name, defaultValue));
    connect(box, &QSpinBox::valueChanged, this, [this, box, name, defaultValue](int value) {
        if (writeInt(name, value))
            return;
        const QSignalBlocker blocker(box);
        box->setValue(m_preferences->getInt(name, defaultValue));
        reportFailure();
    });
}

void PreferenceBinder::bindChoice(
    QComboBox* box, const char* key, const QString& defaultValue, std::function<void(const QString&)> afterWrite)
{
    const QString name = QString::fromLatin1(key);
    showChoiceFromStore(box, name, defaultValue);
    connect(box, &QComboBox::currentIndexChanged, this,
        [this, box, name, defaultValue, afterWrite = std::move(afterWrite)](int index) {
            const QString value = box->itemData(index).toString();
            // afterWrite runs only once the store is seen to hold the value, never on the revert
            // path.
            if (writeText(name, value)) {
                if (afterWrite)
                    afterWrite(value);
                return;
            }
            const QSignalBlocker blocker(box);
            showChoiceFromStore(box, name, defaultValue);
            reportFailure();
        });
}

// The repository reports no failure of its own, so each write is read back.
bool PreferenceBinder::writeBool(const QString& key, bool value)
{
    m_preferences->setBool(key, value);
    // Reading back with !value as the default makes a key that is still missing count as a
    // failure: after setBool(k, true), a missing key reads false.
    return m_preferences->getBool(key, !value) == value;
}

bool PreferenceBinder::writeInt(const QString& key, int value)
{
    m_preferences->setInt(key, value);
    // The check compares text, so a stored 42 must read back as exactly "42".
    return m_preferences->get(key) == QString::number(value);
}

bool PreferenceBinder::writeText(const QString& key, const QString& value)
{
    m_preferences->set(key, value);
    return m_preferences->get(key) == value;
}

void PreferenceBinder::showChoiceFromStore(QComboBox* box, const QString& key, const QString& defaultValue) const
{
    const int index = box->findData(m_preferences->get(key, defaultValue));
    // findData looks under Qt::UserRole, and a result of -1 falls back to row 0.
    box->setCurrentIndex(index >= 0 ? index : 0);
}

// One message at a time: typing into a spin box can fail once per keystroke.
void PreferenceBinder::reportFailure()
{
    // m_failureMessage is a QPointer, which is cleared when the box deletes itself on close, so
    // the first failure after it is dismissed opens a fresh message.
    if (m_failureMessage)
        return;
    auto* message = new QMessageBox(
        QMessageBox::Warning, tr("Preferences"), tr("The setting could not be saved."), QMessageBox::Ok, m_owner);
    message->setInformativeText(tr("The previous value is kept. Check that the notes database can be written to."));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setWindowModality(Qt::WindowModal);
    m_failureMessage = message;
    // open() shows the box window-modal and returns at once, so the failing lambda finishes
    // without waiting for the user.
    message->open();
}
