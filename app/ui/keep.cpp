// Keeps the UI library non-empty while it has no screens of its own.
