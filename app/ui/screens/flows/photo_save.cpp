#include "photo_save.h"

namespace flows {

PhotoSave::Step PhotoSave::done(bool saving)
{
    if (saving || _waits)
        return Step::none;
    if (_onTheWay > 0) {
        _waits = true;
        return Step::wait;
    }
    return Step::send;
}

PhotoSave::Step PhotoSave::photoCame(bool arrived)
{
    if (_onTheWay > 0)
        --_onTheWay;
    if (!_waits || _onTheWay > 0)
        return Step::none;
    _waits = false;
    // Sent with the photo that came last; an earlier one is already in the fields.
    return arrived ? Step::send : Step::stop;
}

} // namespace flows
