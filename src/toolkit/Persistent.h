#pragma once

// Base of the objects that can be created by class name.
class TPersistent {
public:
    virtual ~TPersistent() = default;
};
