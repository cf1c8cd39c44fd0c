#pragma once

#include <QKeyEvent>
#include <QWidget>

#include <vector>

namespace kestrova::testing {

// A parent widget that records the keys its children let pass, modifier keys left out.
class KeyRecorder : public QWidget {
public:
    std::vector<int> passedOn;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) {
            passedOn.push_back(key);
        }
    }
};

} // namespace kestrova::testing
