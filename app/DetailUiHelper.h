#pragma once

#include <QObject>

// The process-wide helper of the look: applies the application style sheet.
class DetailUiHelper : public QObject
{
    Q_OBJECT
public:
    static DetailUiHelper *instance();
    void applyStyleSheet();

private:
    DetailUiHelper();
};
