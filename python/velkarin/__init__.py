"""Approximate string matching and text retrieval."""
import _velkarin

# Re-export the extension's names as the very same objects, so that classes whose module is
# "velkarin" resolve here for pickle.
globals().update({name: getattr(_velkarin, name) for name in _velkarin.__all__})
__all__ = list(_velkarin.__all__)
del _velkarin
