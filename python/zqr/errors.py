"""The exceptions of the zqr module."""

from __future__ import annotations

from typing import Optional

__all__ = ["Error", "PredicateError", "DataError"]


class Error(Exception):
    """Anything zqr refuses: the base of its other exceptions."""


class PredicateError(Error, ValueError):
    """A predicate the library rejected.

    ``message`` is the library's message, ``position`` the byte offset in
    the predicate that it names (or None), ``predicate`` the text; ``str()``
    shows the message, the predicate's line and a caret under the position.
    """

    def __init__(self, message: str, position: Optional[int] = None, predicate: str = "",
                 display: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.position = position
        self.predicate = predicate
        self.display = display if display is not None else message

    def __str__(self) -> str:
        return self.display


class DataError(Error, ValueError):
    """Data that cannot be loaded; ``file`` and ``line`` say where (or are None)."""

    def __init__(self, message: str, file: Optional[str] = None,
                 line: Optional[int] = None) -> None:
        super().__init__(message)
        self.message = message
        self.file = file
        self.line = line

    def __str__(self) -> str:
        return self.message
