INSERT INTO exported_table VALUES ('id', 'name', 'note');
INSERT INTO exported_table VALUES ('1', 'O''Brien', 'a|b\c');
INSERT INTO exported_table VALUES ('2', 'two
lines', '''); DROP TABLE exported_table; --');
INSERT INTO exported_table VALUES ('3', 'Zürich ✓', '');
INSERT INTO exported_table VALUES ('1', 'O''Brien', 'a|b\c');
INSERT INTO exported_table VALUES ('42', 'true', '');
