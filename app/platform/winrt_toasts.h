/*
 * Gives C++ code direct access to the toast notification classes through their COM vtables. The
 * class names identify what to activate, the IIDs select an interface on an object, and the
 * structs put each method at the slot where the system expects it. The signatures set the path:
 * XML goes in through IXmlDocumentIO, the same document as IXmlDocument goes to the toast factory,
 * and the resulting toast goes to a notifier's Show. ComRef holds the interface references along
 * the way and HString the string arguments, and both release what they own when destroyed.
 */
#pragma once
// The few Windows Runtime interfaces that toast notifications need, declared by hand:
// mingw-w64 ships roapi.h, winstring.h and inspectable.h but not the generated
// windows.ui.notifications.h / windows.data.xml.dom.h. Only the methods that are called
// are typed; the others keep their vtable slots as placeholders, in the order of
// Windows.UI.Notifications and Windows.Data.Xml.Dom in the system's metadata. Interfaces
// that are only passed along (IXmlDocument) have no methods of their own here.
//
// Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>

#include <activation.h>
#include <eventtoken.h>
#include <inspectable.h>
#include <winstring.h>

#include <string_view>
#include <utility>

namespace winrt_toasts {

// Runtime class names.
inline constexpr wchar_t kToastNotificationManagerClass[] = L"Windows.UI.Notifications.ToastNotificationManager";
// The array converts to the wstring_view that HString takes, its length measured up to the closing
// zero. A length taken from sizeof would count that zero as part of the name.
inline constexpr wchar_t kToastNotificationClass[] = L"Windows.UI.Notifications.ToastNotification";
inline constexpr wchar_t kXmlDocumentClass[] = L"Windows.Data.Xml.Dom.XmlDocument";

// The general factory interface, which makes objects without constructor arguments. That is enough
// for an XmlDocument, while a toast needs its content at creation and so has a factory interface
// of its own.
inline constexpr GUID kIidActivationFactory{
        0x00000035, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// An IID must be used with the struct of the same interface. ComRef::putVoid erases the type, so
// the compiler cannot notice a mismatch, and calls would then land in the wrong vtable slots.
inline constexpr GUID kIidToastNotificationManagerStatics{
        0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
inline constexpr GUID kIidToastNotifier{0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
inline constexpr GUID kIidToastNotificationFactory{
        0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
inline constexpr GUID kIidToastNotification{
        0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
// A second interface of the same toast object, reached with QueryInterface from
// IToastNotification; a cast between the two structs would not give it.
inline constexpr GUID kIidToastNotification2{
        0x9dfb9fd1, 0x143a, 0x490e, {0x90, 0xbf, 0xb9, 0xfb, 0xa7, 0x13, 0x2d, 0xe7}};
inline constexpr GUID kIidXmlDocument{0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
inline constexpr GUID kIidXmlDocumentIO{0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
// TypedEventHandler<ToastNotification*, IInspectable*>: a parameterised interface, whose
// IID is derived from its signature
// "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.UI.Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80});cinterface(IInspectable))"
// (SHA-1 under the namespace 11f47ad5-7b73-42c0-abae-878b1e16adee, as a version 5 UUID).
inline constexpr GUID kIidToastActivatedHandler{
        0xab54de2d, 0x97d9, 0x5528, {0xb6, 0xad, 0x10, 0x5a, 0xfe, 0x15, 0x65, 0x30}};

// The system's real vtable is longer than this one, so the struct serves only for pointers to
// objects that the system made, never as a base to implement.
struct IXmlDocument : IInspectable {};

// Windows.Data.Xml.Dom.IXmlDocumentIO
struct IXmlDocumentIO : IInspectable {
    // IUnknown fills slots 0 to 2 and IInspectable 3 to 5, so this is slot 6. The string is parsed
    // as XML: a bare ampersand in a message text makes the call fail, so text has to be escaped
    // before it is put in.
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING xml, IInspectable *settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable *file, IInspectable **operation) = 0;
};

// Windows.Foundation.TypedEventHandler<ToastNotification, IInspectable>; delegates are
// IUnknown, not IInspectable.
struct IToastActivatedHandler : IUnknown {
    // Slot 3, directly after IUnknown. The system makes this call, possibly on a thread other than
    // the one that registered the handler. Both pointers are borrowed for the call, so keeping one
    // needs an AddRef, and no C++ exception may leave the implementation.
    virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable *sender, IInspectable *args) = 0;
};

// Windows.UI.Notifications.IToastNotification
struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable **value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken token) = 0;
    // Slot 11: five methods of this interface come before it, after the six inherited ones.
    // Removing or reordering an unused declaration above would make this call run a different
    // method.
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler *handler, EventRegistrationToken *token) = 0;
    // Takes the token that add_Activated wrote; a token from another event does not identify this
    // handler.
    virtual HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Failed(IUnknown *handler, EventRegistrationToken *token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken token) = 0;
};

// Windows.UI.Notifications.IToastNotification2
struct IToastNotification2 : IInspectable {
    // Tag and group together identify a toast: showing a new one with the same pair replaces the
    // earlier one instead of adding to it.
    virtual HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Tag(HSTRING *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Group(HSTRING *value) = 0;
    // The one-byte Windows boolean, not the four-byte BOOL.
    virtual HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean *value) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory
struct IToastNotificationFactory : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument *content, IToastNotification **toast) = 0;
};

// Windows.UI.Notifications.IToastNotifier
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification *toast) = 0;
    // Takes the toast object itself, so whoever wants to withdraw a toast has to keep its
    // reference after Show.
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification *toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Setting(int *setting) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable *toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable *toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable **toasts) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **notifier) = 0;
    // Desktop programs without package identity need this variant, with their application user
    // model ID; the one without arguments takes the identity from the package.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING appId, IToastNotifier **notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(int type, IXmlDocument **content) = 0;
};

// An owned reference to a COM object.
template<class T>
class ComRef {
public:
    ComRef() = default;
    // The copy shares the object and adds a reference of its own, so each ComRef can release
    // independently.
    ComRef(const ComRef &other) : _p(other._p)
    {
        if (_p)
            _p->AddRef();
    }
    ComRef(ComRef &&other) noexcept : _p(std::exchange(other._p, nullptr)) {}
    // The parameter is already a copy or a moved value. After the swap it holds the old pointer
    // and releases it on return, which also makes self-assignment work: the count goes up by one
    // and down again.
    ComRef &operator=(ComRef other) noexcept
    {
        std::swap(_p, other._p);
        return *this;
    }
    ~ComRef() { reset(); }

    // Takes over a reference that the caller already holds.
    static ComRef adopt(T *p)
    {
        ComRef r;
        // No AddRef: the caller's reference changes hands, and a second one would never be
        // released.
        r._p = p;
        return r;
    }
    void reset()
    {
        // The member is cleared before Release, so code that the release sets off finds this
        // reference already empty.
        if (T *p = std::exchange(_p, nullptr))
            p->Release();
    }
    T *get() const { return _p; }
    T *operator->() const { return _p; }
    explicit operator bool() const { return _p != nullptr; }
    // For out-parameters: drops the current reference first.
    T **put()
    {
        // The callee overwrites the pointer without looking at it, so a reference still held here
        // would leak.
        reset();
        return &_p;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }

    // On success `out` owns the reference that QueryInterface added. When this reference is empty,
    // `out` is left as it was. `out` must be a different ComRef, because its old reference is
    // dropped before the query runs.
    template<class U>
    HRESULT query(REFIID iid, ComRef<U> &out) const
    {
        if (!_p)
            return E_POINTER;
        return _p->QueryInterface(iid, out.putVoid());
    }

private:
    T *_p = nullptr;
};

// An owned HSTRING.
class HString {
public:
    HString() = default;
    // The characters are copied, so `text` needs neither a closing zero nor to outlive the call.
    // An empty text succeeds with a null handle, which is how HSTRING represents the empty string;
    // only status() tells that from a failure.
    explicit HString(std::wstring_view text) { _hr = WindowsCreateString(text.data(), UINT32(text.size()), &_s); }
    HString(const HString &) = delete;
    HString &operator=(const HString &) = delete;
    ~HString()
    {
        if (_s)
            WindowsDeleteString(_s);
    }
    // Borrowed: the handle is valid only as long as this object lives.
    HSTRING get() const { return _s; }
    // Whether the string could be made.
    HRESULT status() const { return _hr; }

private:
    HSTRING _s = nullptr;
    HRESULT _hr = S_OK;
};

// Points into the string's own buffer, so the view must not outlive the HSTRING. The length comes
// from the string, so embedded zeros are kept, and a null handle gives an empty view.
inline std::wstring_view view(HSTRING s)
{
    UINT32 n = 0;
    const wchar_t *p = WindowsGetStringRawBuffer(s, &n);
    return p ? std::wstring_view(p, n) : std::wstring_view();
}

} // namespace winrt_toasts
