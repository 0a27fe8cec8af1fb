INSERT INTO Sales_2024_Q1 VALUES ('O''Brien', 'a|b\c', '1');
INSERT INTO Sales_2024_Q1 VALUES ('two
lines', '''); DROP TABLE t; --', '');
INSERT INTO Sales_2024_Q1 VALUES ('Zürich', '', 'x');


INSERT INTO order_ VALUES ('v');

