#pragma once
// An editor's "Done" against the photos chosen before it: pressed while a chosen photo is
// still being prepared or uploaded, the save waits and goes out once the last of them has
// its file id; a photo that does not come leaves everything for another "Done". Only the
// steps, for the editors' state to follow.

namespace flows {

class PhotoSave {
public:
    enum class Step {
        none, // nothing to do now
        send, // send the save now
        wait, // shown busy, waiting for the photo
        stop, // the waiting save is dropped: busy no more
    };

    // "Done", with `saving` whether a save already runs.
    Step done(bool saving);
    // A photo was chosen and goes on its way.
    void photoChosen() { ++_onTheWay; }
    // A chosen photo came back: with its file id (`arrived`) or not.
    Step photoCame(bool arrived);

    bool photoOnTheWay() const { return _onTheWay > 0; }
    bool waiting() const { return _waits; }

private:
    int _onTheWay = 0;
    bool _waits = false;
};

} // namespace flows
