#pragma once

#include <QTranslator>

// The plural forms of the program's own English texts, which have no
// translation file: in a text counted with "%n", each "(s)" becomes "s",
// or nothing for a count of one ("%n note(s)" reads "1 note", "2 notes").
class EnglishPlurals : public QTranslator
{
    Q_OBJECT

public:
    explicit EnglishPlurals(QObject* parent);

    bool isEmpty() const override;
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override;
};
