#pragma once

namespace ondrel {

// The start-up steps whose services are built later (hot keys, reminders, screenshot folder,
// sync, mouse monitors, update acknowledgement). Each does nothing here; the runtime calls them
// in the start-up order, and a test records them.
class RuntimeSteps {
public:
    virtual ~RuntimeSteps() = default;
};

// The dialogs of the import and backup commands (file choosers, password prompt); tests
// answer them directly.
class RuntimeDialogs {
public:
    virtual ~RuntimeDialogs() = default;
};

} // namespace ondrel
