namespace zindle {}
