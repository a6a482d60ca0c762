#pragma once

#include "app/editor/board_editor.h"
#include "app/model/app_model.h"
#include "core/logic/board_logic.h"
#include "core/model/wire.h"
#include "core/support/manual_sleeper.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace quillet::test {

// Records every haptic played, so "no feedback" is checkable.
class HapticsRecorder final : public Haptics {
public:
    void perform(Pattern pattern, Time time) override { played.push_back({pattern, time}); }
    std::vector<std::pair<Pattern, Time>> played;
};

inline BoardItem itemOf(Payload payload, QPointF centre, qint64 z, QUuid id = QUuid::createUuid())
{
    BoardItem item;
    item.id = id;
    item.center = centre;
    item.z = z;
    item.createdAt = item.updatedAt = Wire::truncatedToMilliseconds(Date::now());
    item.payload = std::move(payload);
    return item;
}

inline NotePayload notePayload(const QString &text = QStringLiteral("hi"))
{
    return NotePayload{PMNode::doc({PMNode::paragraph({PMNode::textNode(text)})}), QStringLiteral("butter"),
                       QStringLiteral("pin1"), std::nullopt};
}

// An application model with no session and a board of the test's choosing,
// and an editor over it on virtual time.
struct EditorFixture {
    EditorFixture()
    {
        AppEnvironment env;
        env.paths = AppPaths{dir.filePath(QStringLiteral("data"))};
        env.defaults = std::make_shared<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        env.clock = sleeper;
        env.sleeper = sleeper;
        model = std::make_unique<AppModel>(env);
        editor = std::make_unique<BoardEditor>(*model, sleeper, haptics);
        // A board frame the size of the canvas at the origin: canvas and window points agree.
        editor->setBoardFrame(QRectF(0, 0, 1600, 1000));
    }

    void live(std::vector<BoardItem> items)
    {
        Board board;
        board.items = std::move(items);
        model->adopt(board);
    }

    // Lets spawned steps start, then moves virtual time on.
    void pass(double seconds)
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        sleeper->advance(seconds);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    Board projected() const { return editor->projected(); }
    const BoardItem *at(const QUuid &id) const
    {
        m_last = projected();
        return m_last.item(id);
    }
    EditorModel &draft() { return model->editor(); }

    QTemporaryDir dir;
    std::shared_ptr<ManualSleeper> sleeper = std::make_shared<ManualSleeper>(Date{1'800'000'000});
    std::shared_ptr<HapticsRecorder> haptics = std::make_shared<HapticsRecorder>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BoardEditor> editor;

private:
    mutable Board m_last;
};

} // namespace quillet::test
