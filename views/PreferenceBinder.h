#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class PreferencesRepository;
class QCheckBox;
class QComboBox;
class QMessageBox;
class QSpinBox;
class QWidget;

// Ties controls to preference keys: each control starts from the stored value
// and writes every change at once. A write the store did not keep is reported
// and the control goes back to what the store holds, so it never shows a value
// that is not stored.
class PreferenceBinder : public QObject
{
    Q_OBJECT

public:
    // The owner is the parent of the failure message.
    PreferenceBinder(PreferencesRepository* preferences, QWidget* owner);

    void bindCheckBox(QCheckBox* box, const char* key, bool defaultValue);
    void bindSpinBox(QSpinBox* box, const char* key, int defaultValue);
    // The items carry their stored values under Qt::UserRole; a stored value
    // that matches none shows the first item. afterWrite runs once the store
    // holds the chosen value.
    void bindChoice(QComboBox* box, const char* key, const QString& defaultValue,
        std::function<void(const QString&)> afterWrite = {});

private:
    bool writeBool(const QString& key, bool value);
    bool writeInt(const QString& key, int value);
    bool writeText(const QString& key, const QString& value);
    void showChoiceFromStore(QComboBox* box, const QString& key, const QString& defaultValue) const;
    void reportFailure();

    PreferencesRepository* m_preferences;
    QWidget* m_owner;
    QPointer<QMessageBox> m_failureMessage;
};
