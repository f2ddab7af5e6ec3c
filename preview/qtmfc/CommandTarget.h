#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <unordered_map>

namespace qtmfc {

// What an update handler decides about a command: whether it can run, its check mark
// and text, or that it leaves the menu altogether.
struct CommandUI {
    int id = 0;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<QString> text;
    bool removed = false;
};

// Something on the command route (a view, a document, a frame, the main frame, the
// application) with its own table of command and update handlers, looked up by id.
class CommandTarget {
public:
    using Handler = std::function<void()>;
    using UpdateHandler = std::function<void(CommandUI&)>;

    virtual ~CommandTarget() = default;

    void addCommandHandler(int id, Handler handler) { commands_[id] = std::move(handler); }
    void addUpdateHandler(int id, UpdateHandler handler) { updates_[id] = std::move(handler); }

    const Handler* commandHandler(int id) const
    {
        const auto found = commands_.find(id);
        return found == commands_.end() ? nullptr : &found->second;
    }
    const UpdateHandler* updateHandler(int id) const
    {
        const auto found = updates_.find(id);
        return found == updates_.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<int, Handler> commands_;
    std::unordered_map<int, UpdateHandler> updates_;
};

} // namespace qtmfc
