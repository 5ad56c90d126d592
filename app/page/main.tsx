import { mountDocument } from "../mount";
import Page from "./page";

mountDocument("/", Page);
